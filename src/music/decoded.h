#pragma once
// GET /api/music/decoded?path=<relative path>: one audio file of the music
// directory decoded to PCM in a WAV file whose length is promised up front,
// whole (200) or one byte range (206), or 416 when the range cannot be met.
// The path is taken as the media route takes it.
#include "decode/decoder.h"
#include "http/request.h"

void handle_music_decoded(Socket socket, const HttpRequest& request);

// Sends the whole answer for one resolved file; `range` is the Range header's
// text, empty when there is none. Decoding runs only as fast as the client
// takes the bytes, and stops at the first send that fails or times out.
void stream_decoded_file(Socket socket, const WideString& full_path, const Utf8String& range);

struct DecoderState;

// One audio file opened for decoding, closed with the record.
struct DecodedFile {
  FileHandle file = kNoFile;
  DecoderState* state = nullptr;
  DecodedTrack shape;  // its PCM shape and length
  DecodedFile() = default;
  DecodedFile(const DecodedFile&) = delete;
  DecodedFile& operator=(const DecodedFile&) = delete;
  ~DecodedFile();
};

// Opens a resolved audio file for decoding, held against deletion and
// renaming; on failure sends the answer (404, or 415 when it holds nothing
// to decode) and gives false.
bool open_decoded_file(Socket socket, const WideString& full_path, DecodedFile& decoded);

// Sends, as a WAV file of its own, the `count` sample frames of the open file
// from `first` on (a part of a longer file: one track of a disc image).
void stream_decoded_frames(Socket socket, DecodedFile& decoded, const Utf8String& range,
                           std::uint64_t first, std::uint64_t count);
