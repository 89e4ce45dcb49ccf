// Cuts the MIDI line into whole messages, for the outputs that take a message at a time (Web MIDI
// refuses part of one; the synthesizer plays messages). The program sends channel messages with
// their own status byte each; a data byte with no status before it belongs to no message.
'use strict';

function midiDataBytesOf(status) {
  if (status >= 0xF8) return 0;                            // real time
  if (status >= 0xF0) return [0, 1, 2, 1, 0, 0, 0, 0][status - 0xF0];
  return (status & 0xE0) === 0xC0 ? 1 : 2;                 // program change, channel pressure
}

class MidiMessageAssembler {
  constructor(onMessage) {
    this.onMessage = onMessage;
    this.message = null;
    this.needed = 0;
  }

  push(bytes) {
    for (const byte of bytes) {
      if (byte >= 0x80) {
        const needed = midiDataBytesOf(byte);
        if (byte >= 0xF8) {
          this.onMessage(Uint8Array.of(byte));
          continue;
        }
        this.message = [byte];
        this.needed = needed;
      } else if (this.message !== null) {
        this.message.push(byte);
        --this.needed;
      } else {
        continue;
      }
      if (this.needed === 0) {
        this.onMessage(Uint8Array.from(this.message));
        this.message = null;
      }
    }
  }
}

