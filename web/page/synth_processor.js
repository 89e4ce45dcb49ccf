// The built-in synthesizer: FluidSynth (js-synthesizer) in the audio thread, with the General MIDI
// sound font the page hands it. The worker posts the MIDI line's messages straight to it through
// a port of its own, so that a key's message does not wait for the page's thread.
'use strict';

class SonapadSynthesizer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.synth = null;
    this.waiting = [];    // messages that came before the sound font was loaded
    this.capture = null;  // the page's tap on the output: {frames, left, done}
    this.enabled = true;   // the page's switch
    this.arrivals = null;  // the latency benchmark's count of the messages that have arrived
    this.port.onmessage = (event) => this.fromPage(event.data);
  }

  fromPage(data) {
    if (data.soundFont) {
      const JSSynth = globalThis.JSSynth;
      JSSynth.Synthesizer.waitForWasmInitialized().then(() => {
        const synth = new JSSynth.Synthesizer();
        synth.init(sampleRate);
        return synth.loadSFont(data.soundFont).then(() => {
          this.synth = synth;
          for (const message of this.waiting.splice(0)) this.play(message);
          this.port.postMessage({ ready: true });
        });
      }).catch((error) => this.port.postMessage({ failed: String(error) }));
    }
    if (data.midiPort) {
      data.midiPort.onmessage = (event) => {
        this.play(event.data.midi);
        if (this.arrivals) Atomics.add(this.arrivals, 0, 1);
      };
    }
    if (data.enabled !== undefined) this.enabled = data.enabled;
    if (data.silence && this.synth) {
      this.synth.midiAllSoundsOff();
      for (let channel = 0; channel < 16; ++channel) this.synth.midiControl(channel, 64, 0);
    }
    if (data.capture) this.capture = { frames: data.capture, left: [] };
    // The latency benchmark counts the messages as they arrive here.
    if (data.arrivals !== undefined) this.arrivals = data.arrivals && new Int32Array(data.arrivals);
  }

  play(message) {
    if (!this.enabled) return;
    if (!this.synth) {
      this.waiting.push(message);
      return;
    }
    const status = message[0] & 0xF0, channel = message[0] & 0x0F;
    if (status === 0x90 && message[2] > 0) this.synth.midiNoteOn(channel, message[1], message[2]);
    else if (status === 0x90 || status === 0x80) this.synth.midiNoteOff(channel, message[1]);
    else if (status === 0xB0) this.synth.midiControl(channel, message[1], message[2]);
    else if (status === 0xC0) this.synth.midiProgramChange(channel, message[1]);
    else if (status === 0xE0) this.synth.midiPitchBend(channel, message[1] | (message[2] << 7));
    else if (status === 0xD0) this.synth.midiChannelPressure(channel, message[1]);
    else if (status === 0xA0) this.synth.midiKeyPressure(channel, message[1], message[2]);
  }

  process(inputs, outputs) {
    const output = outputs[0];
    if (this.synth && this.enabled) this.synth.render(output);
    if (this.capture) {
      this.capture.left.push(Float32Array.from(output[0]));
      if (this.capture.left.length * output[0].length >= this.capture.frames) {
        this.port.postMessage({ captured: this.capture.left, sampleRate });
        this.capture = null;
      }
    }
    return true;
  }
}

registerProcessor('sonapad-synthesizer', SonapadSynthesizer);
