// Price formula and pricing arguments.
export {};
