// Pattern cards, slab drawings and the drawing zoom.
export {};
