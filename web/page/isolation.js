// The worker sleeps on a SharedArrayBuffer until a key changes, and a browser gives one only to a
// cross-origin isolated page. A host that sends the isolation headers (web/serve.py) makes it so
// from the first load; on any other static host the page's own service worker adds the headers to
// every file of its origin, and the page loads once more to be served through it. (Opened as a
// file, the page says how to serve it: unserved.js.)

const reloadMark = 'sonapad-isolation-reload';

// Resolves with null when the page can run, or with what to tell the user; may reload the page.
export async function isolate() {
  if (self.crossOriginIsolated) {
    sessionStorage.removeItem(reloadMark);
    return null;
  }
  const why = 'This browser gives the page no SharedArrayBuffer here';
  if (!self.isSecureContext || !navigator.serviceWorker) {
    return { text: `${why}: serve it over https, or from 127.0.0.1 or localhost.` };
  }
  if (sessionStorage.getItem(reloadMark)) {
    sessionStorage.removeItem(reloadMark);
    return { text: `${why}, even through its service worker (a private window may refuse service ` +
                   'workers): serve it with the headers Cross-Origin-Opener-Policy: same-origin and ' +
                   'Cross-Origin-Embedder-Policy: require-corp.' };
  }
  try {
    await navigator.serviceWorker.register('service_worker.js');
    await navigator.serviceWorker.ready;
  } catch (error) {
    return { text: `${why}, and its service worker did not start (${error.message}).` };
  }
  sessionStorage.setItem(reloadMark, '1');
  location.reload();
  return new Promise(() => {});  // the page is going
}
