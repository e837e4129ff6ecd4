/// <reference types="vite/client" />

// Replaced at build time with the product name from manifest.json.
declare const __PRODUCT_NAME__: string;
// Replaced at build time with the company that builds this copy and its country, or null.
declare const __BREVANE_BUILDER__: { name: string; country: string } | null;
