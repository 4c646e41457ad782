// Keeps the page's files so that the game starts without the network. The
// cache is named for a hash of the files' contents, put in at build time:
// an updated page brings a new worker, which fetches the new files beside
// the old ones while that visit plays on, and serves them from the next
// visit on; then the old files go.
'use strict';

var cacheName = 'zendorak-@ZENDORAK_PAGE_HASH@';
var files = ['./', 'zendorak.js', 'zendorak.wasm', 'zendorak.webmanifest', 'icon-192.png',
             'icon-512.png'];

// Each file is asked for again only if the browser's own cache cannot vouch
// for it: what the visit that registered this worker just fetched comes back
// as "not modified", not a second download, and a changed file comes in full.
// The page is one file under two names; it is fetched once and kept as both.
self.addEventListener('install', function (event) {
  var requests = files.map(function (name) { return new Request(name, { cache: 'no-cache' }); });
  event.waitUntil(caches.open(cacheName)
    .then(function (cache) {
      return cache.addAll(requests)
        .then(function () { return cache.match('./'); })
        .then(function (page) { return cache.put('index.html', page); });
    })
    .then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys()
    .then(function (names) {
      return Promise.all(names.filter(function (name) {
        return name.indexOf('zendorak-') === 0 && name !== cacheName;
      }).map(function (name) { return caches.delete(name); }));
    })
    .then(function () { return self.clients.claim(); }));
});

// The kept files first, so the page starts at once, with or without a network.
self.addEventListener('fetch', function (event) {
  if (event.request.method !== 'GET') {
    return;
  }
  event.respondWith(caches.open(cacheName).then(function (cache) {
    return cache.match(event.request, { ignoreSearch: true }).then(function (kept) {
      return kept || fetch(event.request);
    });
  }));
});
