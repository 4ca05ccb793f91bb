// CSV cut list and DXF cut plans of a result.
export {};
