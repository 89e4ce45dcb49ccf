// The built-in synthesizer on the page's side: its audio context, made on the first Start (the
// click that browsers ask for before sound), and its sound font, fetched once with its progress
// shown and kept in the browser's Cache Storage for the next visit. The run does not wait for it:
// the synthesizer joins when its font is in. Switched off, its audio thread is suspended.

const soundFontName = 'TimGM6mb.sf2';
const soundFontCache = 'sonapad-sound-font-1';
const clock = () => performance.timeOrigin + performance.now();  // the worker's clock too

export class Synthesizer {
  constructor({ measure, onStatus }) {
    this.measure = measure;
    this.onStatus = onStatus;  // (text, failed) for the synthesizer's line
    this.context = null;
    this.node = null;       // the AudioWorkletNode, there before its font is
    this.ready = null;      // resolves when the font is in
    this.loaded = false;
    this.enabled = true;
    this.onMessage = () => {};  // what the processor posts besides its readiness
  }

  // Called from the Start click; returns at once. port: the worker's messages for the synthesizer.
  start(port) {
    if (!this.context) {
      this.context = new AudioContext({ latencyHint: 'interactive' });
      this.ready = this.load();
      this.ready.catch((error) => this.onStatus(`The synthesizer did not start: ${error.message}`, true));
    }
    this.enabled = true;
    this.context.resume();
    this.nodeReady.then((node) => {
      node.port.postMessage({ type: 'enabled', enabled: true, at: clock() });
      if (port) node.port.postMessage({ type: 'midi-port', port }, [port]);
    }, () => {});
  }

  async load() {
    let nodeMade;
    this.nodeReady = new Promise((resolve, reject) => { nodeMade = { resolve, reject }; });
    this.nodeReady.catch(() => {});
    try {
      await this.context.audioWorklet.addModule('libfluidsynth-2.4.6.js');
      await this.context.audioWorklet.addModule('js-synthesizer.worklet.min.js');
      await this.context.audioWorklet.addModule('synth_processor.js');
      this.node = new AudioWorkletNode(this.context, 'sonapad-synthesizer', {
        numberOfInputs: 0, outputChannelCount: [2], processorOptions: { measure: this.measure },
      });
      this.node.connect(this.context.destination);
      nodeMade.resolve(this.node);
    } catch (error) {
      nodeMade.reject(error);
      throw error;
    }
    const soundFont = await this.soundFont();
    await new Promise((resolve, reject) => {
      this.node.port.onmessage = (event) => {
        if (event.data.type === 'ready') resolve();
        else if (event.data.type === 'failed') reject(new Error(event.data.error));
        else this.onMessage(event.data);
      };
      this.node.port.postMessage({ type: 'sound-font', soundFont }, [soundFont]);
    });
    this.loaded = true;
    this.onStatus(this.enabled ? 'Synthesizer: ready.' : 'Synthesizer: off.');
  }

  // The sound font from the cache, or from the server with its progress shown, then kept.
  async soundFont() {
    const cache = self.caches ? await caches.open(soundFontCache).catch(() => null) : null;
    const cached = cache && await cache.match(soundFontName);
    if (cached) return cached.arrayBuffer();
    const response = await fetch(soundFontName);
    if (!response.ok) throw new Error(`${soundFontName}: ${response.status} ${response.statusText}`);
    const total = Number(response.headers.get('Content-Length')) || 0;
    const chunks = [];
    let received = 0;
    const megabytes = (n) => (n / 1e6).toFixed(1);
    const reader = response.body.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value);
      received += value.length;
      this.onStatus(`Synthesizer: loading its sound font, ${megabytes(received)} of ${megabytes(total)} MB…`);
    }
    const bytes = new Uint8Array(received);
    let at = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, at);
      at += chunk.length;
    }
    if (cache) {
      await cache.put(soundFontName, new Response(bytes.slice(), {
        headers: { 'Content-Type': 'application/octet-stream', 'Content-Length': String(received) },
      })).catch(() => {});  // a full or refused store: fetched again next time
    }
    return bytes.buffer;
  }

  // Off: silent at once, and its thread suspended; on: resumed.
  setEnabled(on) {
    this.enabled = on;
    if (!this.context) return;
    if (this.node) this.node.port.postMessage({ type: 'enabled', enabled: on, at: clock() });
    if (on) this.context.resume();
    else this.context.suspend();
    if (this.loaded) this.onStatus(on ? 'Synthesizer: ready.' : 'Synthesizer: off.');
  }

  silence() {
    if (this.node) this.node.port.postMessage({ type: 'silence' });
  }

  // Between runs it rests: its thread would render silence for nothing.
  rest() {
    if (this.context) this.context.suspend();
  }
}
