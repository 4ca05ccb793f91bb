// Removes any service worker and cache an earlier copy of the page may have left; the page is
// always taken from the host. Nothing here can raise, and nothing waits for it.
(function () {
  try {
    var sw = navigator.serviceWorker;
    if (sw && typeof sw.getRegistrations === 'function') {
      sw.getRegistrations().then(function (regs) {
        for (var i = 0; i < regs.length; i++) {
          try { Promise.resolve(regs[i].unregister()).catch(function () {}); } catch (e) { /* ignored */ }
        }
      }, function () {}).catch(function () {});
    }
  } catch (e) { /* no service workers here */ }
  try {
    if (window.caches && typeof caches.keys === 'function') {
      caches.keys().then(function (keys) {
        for (var i = 0; i < keys.length; i++) {
          try { Promise.resolve(caches.delete(keys[i])).catch(function () {}); } catch (e) { /* ignored */ }
        }
      }, function () {}).catch(function () {});
    }
  } catch (e) { /* no cache storage here */ }
})();
