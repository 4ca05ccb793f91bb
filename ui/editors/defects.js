// The defect editor.
export {};
