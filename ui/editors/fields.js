// Markup of labelled form fields and select options.
export const fld = () => '';
export const opt = () => '';
