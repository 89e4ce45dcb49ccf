// A ring of 32-bit entries in a SharedArrayBuffer, for one writer and one reader on two threads:
// the page's key events to the worker, the worker's MIDI messages to the page. Each side keeps
// its own count ([0] entries written, [1] entries read), so neither takes a lock; [2] is 1 while
// the reader sleeps in sleepUntilWritten, and the Float64 at byte 16 the clock at the last write.
const written = 0, read = 1, asleep = 2, header = 24;

export class SharedRing {
  static create(capacity) {
    return new SharedRing(new SharedArrayBuffer(header + 4 * capacity));
  }

  constructor(buffer) {
    this.buffer = buffer;
    this.counts = new Int32Array(buffer, 0, 3);
    this.time = new Float64Array(buffer, 16, 1);
    this.entries = new Int32Array(buffer, header);
  }

  get waiting() { return Atomics.load(this.counts, written) - Atomics.load(this.counts, read); }

  // Writes an entry and wakes a reader asleep in sleepUntilWritten; returns how many entries have
  // been written with it, or 0 when the ring is full.
  push(entry, at) {
    const count = Atomics.load(this.counts, written);
    if (count - Atomics.load(this.counts, read) >= this.entries.length) return 0;
    this.entries[count % this.entries.length] = entry;
    if (at !== undefined) this.time[0] = at;
    Atomics.store(this.counts, written, count + 1);
    Atomics.notify(this.counts, written);
    return count + 1;
  }

  // Whether the reader has taken the first count entries and gone back to sleep: done with them.
  doneWith(count) {
    return Atomics.load(this.counts, asleep) === 1 && Atomics.load(this.counts, read) - count >= 0;
  }

  // The same from a thread that may sleep: a full ring holds the writer until the reader takes.
  pushWaiting(entry, at) {
    while (!this.push(entry, at)) Atomics.wait(this.counts, read, Atomics.load(this.counts, read), 10);
  }

  // Hands each entry written since the last call to take, at most limit; returns how many.
  takeAll(take, limit = Infinity) {
    const to = Atomics.load(this.counts, written);
    let from = Atomics.load(this.counts, read), count = 0;
    for (; from !== to && count < limit; ++from, ++count) take(this.entries[from % this.entries.length]);
    if (count) {
      Atomics.store(this.counts, read, from);
      Atomics.notify(this.counts, read);
    }
    return count;
  }

  // Sleeps (a worker only: a page's thread may not) until an entry is waiting.
  sleepUntilWritten() {
    Atomics.store(this.counts, asleep, 1);
    Atomics.wait(this.counts, written, Atomics.load(this.counts, read));
    Atomics.store(this.counts, asleep, 0);
  }
}

// A MIDI message of up to three bytes as one entry: its length in the top byte.
export const packMessage = (bytes) => bytes.length << 24 | (bytes[2] || 0) << 16 | (bytes[1] || 0) << 8 | bytes[0];
export const unpackMessage = (entry) => Uint8Array.from([entry & 0xFF, entry >> 8 & 0xFF, entry >> 16 & 0xFF].slice(0, entry >>> 24));
