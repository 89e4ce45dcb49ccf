// MIDI for the page, the worker and the synthesizer: the status and controller bytes by name, the
// one function that cuts the line into whole messages (Web MIDI refuses part of one; the
// synthesizer plays messages), and what an output still sounds, so that it can be silenced.

export const Status = Object.freeze({
  noteOff: 0x80,
  noteOn: 0x90,
  keyPressure: 0xA0,
  controlChange: 0xB0,
  programChange: 0xC0,
  channelPressure: 0xD0,
  pitchBend: 0xE0,
  system: 0xF0,
  realTime: 0xF8,
});

export const Controller = Object.freeze({
  damper: 64,
  allSoundOff: 120,
  resetAllControllers: 121,
  allNotesOff: 123,
});

export const channels = 16;

// The data bytes that follow a status byte.
export function dataBytesOf(status) {
  if (status >= Status.realTime) return 0;
  if (status >= Status.system) return [0, 1, 2, 1, 0, 0, 0, 0][status - Status.system];
  const kind = status & 0xF0;
  return kind === Status.programChange || kind === Status.channelPressure ? 1 : 2;
}

// Cuts a byte stream into messages, each handed on whole. The program sends every channel message
// with its own status byte; a data byte with no status before it belongs to no message, and a
// real-time byte goes out on its own wherever it falls.
export class MidiMessageAssembler {
  constructor(onMessage) {
    this.onMessage = onMessage;
    this.message = null;
    this.needed = 0;
  }

  push(bytes) {
    for (const byte of bytes) {
      if (byte >= Status.realTime) {
        this.onMessage(Uint8Array.of(byte));
        continue;
      }
      if (byte & 0x80) {
        this.message = [byte];
        this.needed = dataBytesOf(byte);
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

export const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');

// The notes an output sounds and the dampers it holds, from the messages sent to it; silence()
// gives the messages that end them all.
export class SoundingNotes {
  constructor() {
    this.notes = new Set();    // channel << 7 | note
    this.dampers = new Set();  // channels whose damper is down
  }

  get empty() { return this.notes.size === 0 && this.dampers.size === 0; }

  sent(bytes) {
    if (bytes[0] >= Status.system) return;
    const kind = bytes[0] & 0xF0, channel = bytes[0] & 0x0F;
    if (kind === Status.noteOn && bytes[2] > 0) {
      this.notes.add(channel << 7 | bytes[1]);
    } else if (kind === Status.noteOn || kind === Status.noteOff) {
      this.notes.delete(channel << 7 | bytes[1]);
    } else if (kind === Status.controlChange) {
      const [, controller, value] = bytes;
      if (controller === Controller.damper && value >= 64) this.dampers.add(channel);
      else if (controller === Controller.damper || controller === Controller.resetAllControllers) this.dampers.delete(channel);
      else if (controller === Controller.allNotesOff || controller === Controller.allSoundOff) {
        for (const key of [...this.notes]) if (key >> 7 === channel) this.notes.delete(key);
      }
    }
  }

  // Note Off for each note still on, the damper up where it is down, and All Notes Off on those
  // channels (an instrument may hold a note whose Note Off it missed); nothing when all is quiet.
  silence() {
    const messages = [];
    const used = new Set(this.dampers);
    for (const key of this.notes) {
      messages.push(Uint8Array.of(Status.noteOff | key >> 7, key & 0x7F, 0x40));
      used.add(key >> 7);
    }
    for (const channel of this.dampers) messages.push(Uint8Array.of(Status.controlChange | channel, Controller.damper, 0));
    for (const channel of used) messages.push(Uint8Array.of(Status.controlChange | channel, Controller.allNotesOff, 0));
    this.notes.clear();
    this.dampers.clear();
    return messages;
  }
}
