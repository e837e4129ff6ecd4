/// <reference types="vite/client" />

// Replaced at build time with the product name from manifest.json.
declare const __PRODUCT_NAME__: string;
