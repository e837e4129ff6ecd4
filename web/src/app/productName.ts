// The product name from the manifest, fixed when the page is built.
export const productName: string = __PRODUCT_NAME__;
