// The built-in synthesizer: FluidSynth (js-synthesizer) in the audio thread, with the General MIDI
// sound font the page hands it. The worker posts the MIDI line's messages straight to it through
// a port of its own, so that a key's message does not wait for the page's thread.
import { Status, Controller, channels } from './midi.js';

class SonapadSynthesizer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.synth = null;
    // The page's switch, and when it was last switched each way, on the clock of the messages: a
    // suspended thread takes the switch and the messages played meanwhile in either order.
    this.enabled = true;
    this.switchedOffAt = -Infinity;
    this.switchedOnAt = -Infinity;
    // Until the sound font is in, and while switched off, only what sets how a note will sound is
    // kept (program, controllers, bend): a note played then would sound late.
    this.settings = new Map();  // status (and controller) -> the last such message
    // The page's measuring taps (index.html?measure): the output recorded, messages counted.
    this.measuring = Boolean(options.processorOptions && options.processorOptions.measure);
    this.capture = null;   // {frames, left}
    this.arrivals = null;  // Int32Array over the page's SharedArrayBuffer
    this.port.onmessage = (event) => this.fromPage(event.data);
  }

  fromPage(data) {
    switch (data.type) {
      case 'sound-font': this.load(data.soundFont); break;
      case 'midi-port':
        data.port.onmessage = (event) => {
          this.play(event.data.midi, event.data.at);
          if (this.arrivals) Atomics.add(this.arrivals, 0, 1);
        };
        break;
      case 'enabled':
        this.enabled = data.enabled;
        if (data.enabled) this.switchedOnAt = data.at;
        else this.switchedOffAt = data.at;
        if (!data.enabled) this.silence();
        else if (this.synth) {
          this.flush();
          this.replaySettings();
        }
        break;
      case 'silence': this.silence(); break;
      case 'capture': if (this.measuring) this.capture = { frames: data.frames, left: [] }; break;
      case 'arrivals': if (this.measuring) this.arrivals = new Int32Array(data.arrivals); break;
    }
  }

  load(soundFont) {
    const JSSynth = globalThis.JSSynth;
    JSSynth.Synthesizer.waitForWasmInitialized().then(() => {
      const synth = new JSSynth.Synthesizer();
      synth.init(sampleRate);
      return synth.loadSFont(soundFont).then(() => {
        this.synth = synth;
        this.replaySettings();
        this.port.postMessage({ type: 'ready' });
      });
    }).catch((error) => this.port.postMessage({ type: 'failed', error: String(error) }));
  }

  replaySettings() {
    const settings = [...this.settings.values()];
    this.settings.clear();
    for (const message of settings) this.play(message);
  }

  silence() {
    if (!this.synth) return;
    this.synth.midiAllSoundsOff();
    for (let channel = 0; channel < channels; ++channel) this.synth.midiControl(channel, Controller.damper, 0);
    this.flushPending = true;
  }

  // The reverberation of what was silenced rings on in the synthesizer's buffers, and a thread
  // suspended meanwhile would play it when resumed: two seconds are rendered to nowhere first.
  flush() {
    if (!this.flushPending) return;
    this.flushPending = false;
    const scratch = [new Float32Array(128), new Float32Array(128)];
    for (let frames = 0; frames < 2 * sampleRate; frames += 128) this.synth.render(scratch);
  }

  // Whether the switch was on when a message was sent.
  wasOnAt(at) {
    const on = this.switchedOnAt, off = this.switchedOffAt;
    return on > off ? !(at >= off && at < on) : at < off;
  }

  play(message, at) {
    const kind = message[0] & 0xF0, channel = message[0] & 0x0F;
    if (!this.synth || !(at === undefined ? this.enabled : this.wasOnAt(at))) {
      if (kind === Status.controlChange || kind === Status.programChange || kind === Status.pitchBend) {
        this.settings.set(kind === Status.controlChange ? message[0] << 8 | message[1] : message[0], message);
      }
      return;
    }
    switch (kind) {
      case Status.noteOn:
        if (message[2] > 0) this.synth.midiNoteOn(channel, message[1], message[2]);
        else this.synth.midiNoteOff(channel, message[1]);
        break;
      case Status.noteOff: this.synth.midiNoteOff(channel, message[1]); break;
      case Status.controlChange: this.synth.midiControl(channel, message[1], message[2]); break;
      case Status.programChange: this.synth.midiProgramChange(channel, message[1]); break;
      case Status.pitchBend: this.synth.midiPitchBend(channel, message[1] | (message[2] << 7)); break;
      case Status.channelPressure: this.synth.midiChannelPressure(channel, message[1]); break;
      case Status.keyPressure: this.synth.midiKeyPressure(channel, message[1], message[2]); break;
    }
  }

  process(inputs, outputs) {
    const output = outputs[0];
    if (this.synth && this.enabled) this.synth.render(output);
    if (this.capture) {
      this.capture.left.push(Float32Array.from(output[0]));
      if (this.capture.left.length * output[0].length >= this.capture.frames) {
        this.port.postMessage({ type: 'captured', captured: this.capture.left, sampleRate });
        this.capture = null;
      }
    }
    return true;
  }
}

registerProcessor('sonapad-synthesizer', SonapadSynthesizer);
