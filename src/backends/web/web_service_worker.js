// Keeps the page's files so that the game starts without the network. The
// cache is named for a hash of the files' contents, put in at build time:
// an updated page brings a new worker, which fetches the new files beside
// the old ones while that visit plays on, and serves them from the next
// visit on; then the old files go.
'use strict';

var cacheName = 'zendorak-@ZENDORAK_PAGE_HASH@';
var files = ['./', 'index.html', 'zendorak.js', 'zendorak.wasm', 'zendorak.webmanifest',
             'icon-192.png', 'icon-512.png'];

self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(cacheName)
    .then(function (cache) { return cache.addAll(files); })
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
