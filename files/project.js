// The project file: writer, reader, open and save.
export {};
