// Parts-list import from pasted cells or a CSV file.
export {};
