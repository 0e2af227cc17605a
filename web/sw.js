// Flyover's service worker: the site kept in a cache at the first visit, so
// that the page loads and flies with the network gone. The network comes
// first while there is one (a rebuilt site is seen at once); the cache
// answers when it fails. Only the site's own files are kept.
'use strict';

const kCache = 'flyover-@PROJECT_VERSION@';
const kSite = ['./', 'index.html', 'page.js', 'page.css', 'flyover.js', 'flyover.wasm', 'manifest.webmanifest',
  'icons/48.png', 'icons/128.png', 'icons/256.png'];
const siteUrls = new Set(kSite.map((name) => new URL(name, self.location).href));

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kSite)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name !== kCache) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  url.search = '';
  if (request.method !== 'GET' || !siteUrls.has(url.href)) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(url.href, response.clone());
      return response;
    } catch (e) {
      const kept = await cache.match(url.href);
      if (kept) return kept;
      throw e;
    }
  })());
});
