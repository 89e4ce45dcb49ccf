// Opened as a file (file://), the page can start neither its modules nor its worker: it says so,
// with the one command that serves its folder. A classic script, since a module would not load.
'use strict';

if (location.protocol === 'file:') {
  const folder = decodeURIComponent(location.pathname.replace(/\/[^/]*$/, '')) || '/';
  const quoted = `'${folder.replace(/'/g, `'\\''`)}'`;
  const status = document.getElementById('status');
  status.textContent = 'Opened as a file, the page cannot start its program. Serve its folder, ' +
                       'then open http://127.0.0.1:8098/ :';
  status.classList.add('failed');
  const command = document.createElement('code');
  command.id = 'serve-command';
  command.textContent = `python3 -m http.server --bind 127.0.0.1 --directory ${quoted} 8098`;
  status.append(' ', command);
  for (const control of document.querySelectorAll('#start-form button, #start-form input, #start-form select, #control-keys button')) {
    control.disabled = true;
  }
  window.sonapadUnserved = true;
}
