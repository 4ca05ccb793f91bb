// Question, message and text dialogs, and saving a file by the best route.
export async function ask() { return false; }
export async function say() {}
export async function askText() { return null; }
export async function download() {}
