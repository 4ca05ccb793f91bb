// The text table, Arabic and English.
export const TX = { ar: {}, en: {} };
