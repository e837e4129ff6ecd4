// Show one page for its screenshot.
await go(params.hash, params.title);
await settle();
return JSON.stringify(out);
