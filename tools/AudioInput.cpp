/*
 * Opens a WAV, RF64, AIFF, AIFF-C or FLAC stream for rendering only after checking that its
 * structure holds what it claims, and returns either a JUCE reader or a message naming the first
 * problem. openAudioInput picks the format from the first four bytes. For WAV and AIFF, a chunk
 * walk finds the format and audio chunks and checks every size against the file; a new header is
 * then built, and HeaderAndAudioStream serves JUCE that header followed by the source's audio
 * bytes alone. FLAC is decoded once in full by FlacCheck, then rewound and handed to JUCE
 * unchanged. Every check returns an empty string on success, and the reader's channels, rate,
 * sample size and length are checked last.
 */
#include "AudioInput.h"

#include "dsp/frame/DspParams.h"

#include <FLAC/stream_decoder.h>

#include <climits>
#include <cstring>
#include <functional>
#include <optional>

namespace
{
    using juce::int64;
    using juce::uint32;
    using juce::uint64;
    using juce::uint8;

    const juce::String notAudio = "not a WAV, AIFF or FLAC file";

    /** 'fmt ' chunks are 16 to 40 bytes, COMM chunks 18 to a few dozen. */
    constexpr uint64 kMaxFormatChunkBytes = 1024;

    // For example, ("its header", 12, 5) gives "the file is shorter than it claims: its header
    // claims 12 bytes, 5 are there".
    juce::String shorterThanClaimed (const juce::String& what, uint64 claimed, uint64 present, const char* unit = "bytes")
    {
        return "the file is shorter than it claims: " + what + " claims " + juce::String (claimed) + " " + unit + ", "
               + juce::String (present) + " are there";
    }

    // False when the seek fails or fewer than `bytes` bytes arrive.
    bool readAt (juce::InputStream& in, int64 position, void* destination, int bytes)
    {
        return in.setPosition (position) && in.read (destination, bytes) == bytes;
    }

    // Chunk IDs are stored as four bytes in name order in both big- and little-endian containers,
    // so packing them big-endian lets a read ID equal fourCC of its name; "RIFF" becomes
    // 0x52494646.
    uint32 fourCC (const char* name) { return juce::ByteOrder::bigEndianInt (name); }
    uint32 fourCC (const uint8* bytes) { return juce::ByteOrder::bigEndianInt (bytes); }

    // The high byte comes first, as fourCC packs it. Unprintable bytes become '?', so
    // 'd','a','t',0 reads "'dat?'".
    juce::String nameOf (uint32 id)
    {
        const char name[] = { (char) (id >> 24), (char) (id >> 16), (char) (id >> 8), (char) id };
        juce::String text;
        for (const char c : name)
            text += (c >= 0x20 && c < 0x7f) ? juce::String::charToString (c) : juce::String ("?");
        return "'" + text + "'";
    }

    /** The renderer takes mono and stereo. Checked before JUCE's reader sees a file too:
        JUCE builds a channel layout for as many channels as a WAV claims, out of range past a
        few hundred. */
    juce::String channelProblem (unsigned channels)
    {
        // A count of 0 or of 3 and up yields a message; 1 and 2 yield an empty string.
        if (channels < 1 || channels > 2)
            return juce::String (channels) + " channels (mono or stereo only)";
        return {};
    }

    struct Chunk
    {
        uint32 id;
        uint64 size;
        int64 body;  // where its content starts
    };

    /** Calls `visit` for each chunk from `start` up to `end` while it returns true, each
        checked to fit before `end` (only a last pad byte may be missing). In an RF64 file a
        'data' chunk whose size reads -1 takes its size from the ds64 chunk, `rf64DataSize`.
        Returns the first chunk that does not fit, as a problem. */
    juce::String forEachChunk (juce::InputStream& in, int64 start, int64 end, bool bigEndian, std::optional<uint64> rf64DataSize,
                               const std::function<bool (const Chunk&)>& visit)
    {
        // A tail shorter than a chunk header (8 bytes) is not walked and counts as no problem.
        for (auto position = start; end - position >= 8;)
        {
            uint8 header[8] = {};
            readAt (in, position, header, 8);
            Chunk chunk { fourCC (header), bigEndian ? juce::ByteOrder::bigEndianInt (header + 4)
                                                     : juce::ByteOrder::littleEndianInt (header + 4), position + 8 };
            // The 32-bit field cannot hold a large size, so 0xffffffff defers to the 64-bit value
            // read from ds64.
            if (rf64DataSize && chunk.id == fourCC ("data") && chunk.size == 0xffffffff)
                chunk.size = *rf64DataSize;
            const auto room = (uint64) (end - chunk.body);
            // The room excludes the pad byte, so only a missing final pad byte is allowed. With
            // end 100 and body 60, a size of 40 fits but 41 is reported.
            if (chunk.size > room)
                return shorterThanClaimed ("its " + nameOf (chunk.id) + " chunk", chunk.size, room);
            if (! visit (chunk))
                break;
            // Chunks start on even offsets, so an odd size skips one pad byte: body 20, size 5
            // leads to the next header at 26.
            position = chunk.body + (int64) chunk.size + (int64) (chunk.size & 1);
        }
        return {};
    }

    /** The format chunk's content, read whole; a problem when its size is not a sane one. */
    juce::String readFormatChunk (juce::InputStream& in, const Chunk& chunk, uint64 minimumSize, juce::MemoryBlock& content)
    {
        // A WAV 'fmt ' chunk under 16 bytes or any format chunk over 1024 is refused before memory
        // is set aside for it.
        if (chunk.size < minimumSize || chunk.size > kMaxFormatChunkBytes)
            return "its " + nameOf (chunk.id) + " chunk is damaged (" + juce::String (chunk.size) + " bytes)";
        content.setSize ((size_t) chunk.size);
        readAt (in, chunk.body, content.getData(), (int) chunk.size);
        return {};
    }

    /** What a WAV or an AIFF calls the two chunks the renderer needs, and how it stores sizes. */
    struct Container
    {
        const char* name;   // for messages: "a WAV file"
        bool bigEndian;
        const char* formatId;
        uint64 minimumFormatSize;
        const char* audioId;
    };

    const Container wave { "a WAV file", false, "fmt ", 16, "data" };
    const Container aiff { "an AIFF file", true, "COMM", 18, "SSND" };

    /** The format chunk's content, read whole, and the audio chunk. */
    struct Essentials
    {
        juce::MemoryBlock format;
        // A body of 0 means not found yet: every real chunk's body lies at least 20 bytes in, past
        // the 12-byte file header and its own 8-byte header.
        Chunk audio { 0, 0, 0 };
    };

    /** Finds the first format and audio chunks between `start` and `end`, checking each chunk
        up to them; what follows is never read, by us or by JUCE. */
    juce::String findEssentials (juce::InputStream& in, const Container& container, int64 start, int64 end,
                                 std::optional<uint64> rf64DataSize, Essentials& found)
    {
        juce::String problem;
        const auto walk = forEachChunk (in, start, end, container.bigEndian, rf64DataSize, [&] (const Chunk& chunk)
        {
            // Only the first format chunk and the first audio chunk count; later duplicates are
            // passed over.
            if (chunk.id == fourCC (container.formatId) && found.format.isEmpty())
                problem = readFormatChunk (in, chunk, container.minimumFormatSize, found.format);
            else if (chunk.id == fourCC (container.audioId) && found.audio.body == 0)
                found.audio = chunk;
            // The walk stops as soon as both are found or the format chunk is refused, so chunks
            // after them are never checked.
            return problem.isEmpty() && (found.format.isEmpty() || found.audio.body == 0);
        });
        // A refused format chunk outranks a size problem found by the walk.
        if (problem.isNotEmpty() || walk.isNotEmpty())
            return problem.isNotEmpty() ? problem : walk;
        // When both are missing, the format chunk is the one named.
        if (found.format.isEmpty() || found.audio.body == 0)
            return juce::String (container.name) + " without its " + nameOf (fourCC (found.format.isEmpty() ? container.formatId : container.audioId))
                   + " chunk";
        return {};
    }

    /** What the checks keep of a WAV or AIFF: the header JUCE is to read and where the audio is. */
    struct Layout
    {
        juce::MemoryBlock header;
        int64 audioStart = 0, audioBytes = 0;
    };

    void appendName (juce::MemoryBlock& block, const char* name) { block.append (name, 4); }

    // Appends bits shift to shift+7 of `value` as one byte.
    void appendByte (juce::MemoryBlock& block, uint64 value, int shift)
    {
        const auto byte = (uint8) (value >> shift);
        block.append (&byte, 1);
    }

    // Lowest byte first: 0x1234 in 4 bytes gives 34 12 00 00; appendBigEndian gives 00 00 12 34.
    void appendLittleEndian (juce::MemoryBlock& block, uint64 value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            appendByte (block, value, 8 * i);
    }

    void appendBigEndian (juce::MemoryBlock& block, uint64 value, int bytes)
    {
        for (int i = bytes; --i >= 0;)
            appendByte (block, value, 8 * i);
    }

    void appendPadded (juce::MemoryBlock& block, const juce::MemoryBlock& content)
    {
        block.append (content.getData(), content.getSize());
        // A zero byte (the string literal's terminator) pads odd content to an even length, as the
        // walk above expects.
        if ((content.getSize() & 1) != 0)
            block.append ("", 1);
    }

    /** RIFF or RF64 WAVE. JUCE gets an RF64 header whatever the file had: one form for every
        size. */
    juce::String checkWave (juce::InputStream& in, int64 fileSize, bool rf64, Layout& layout)
    {
        uint8 head[12];
        if (! readAt (in, 0, head, 12))
            return shorterThanClaimed ("its header", 12, (uint64) fileSize);
        if (fourCC (head + 8) != fourCC ("WAVE"))
            return notAudio;

        // For plain RIFF, this 32-bit field is the size of everything after the first 8 bytes.
        uint64 riffSize = juce::ByteOrder::littleEndianInt (head + 4);
        std::optional<uint64> rf64DataSize;
        int64 firstChunk = 12;
        if (rf64)
        {
            uint8 ds64[8 + 16];
            // The 24 bytes are the ds64 header plus its 64-bit RIFF and data sizes; a ds64 chunk
            // too small to hold both is refused.
            if (! readAt (in, 12, ds64, sizeof (ds64)) || fourCC (ds64) != fourCC ("ds64")
                || juce::ByteOrder::littleEndianInt (ds64 + 4) < 16)
                return "an RF64 file without its ds64 chunk";
            riffSize = juce::ByteOrder::littleEndianInt64 (ds64 + 8);
            rf64DataSize = juce::ByteOrder::littleEndianInt64 (ds64 + 16);
            const auto ds64Size = juce::ByteOrder::littleEndianInt (ds64 + 4);
            // Chunks after ds64 start past it and its pad byte: a 28-byte ds64 puts the first at
            // 48.
            firstChunk = 12 + 8 + (int64) ds64Size + (int64) (ds64Size & 1);
        }
        // For example, a 1000-byte file claiming 1200 is reported as "claims 1200 bytes, 992 are
        // there".
        if (riffSize > (uint64) fileSize - 8)
            return shorterThanClaimed (rf64 ? "its ds64 chunk's RIFF size" : "its RIFF header", riffSize, (uint64) fileSize - 8);

        Essentials found;
        if (const auto problem = findEssentials (in, wave, firstChunk, 8 + (int64) riffSize, rf64DataSize, found); problem.isNotEmpty())
            return problem;
        const auto& format = found.format;
        const auto& data = found.audio;
        // The channel count sits at offset 2 of the 'fmt ' content, after the format tag.
        if (const auto channels = channelProblem (juce::ByteOrder::littleEndianShort (static_cast<const uint8*> (format.getData()) + 2));
            channels.isNotEmpty())
            return channels;

        layout.audioStart = data.body;
        layout.audioBytes = (int64) data.size;
        auto& h = layout.header;
        appendName (h, "RF64");
        // 0xffffffff here and in the data chunk's size tells an RF64 reader to take the sizes from
        // ds64.
        appendLittleEndian (h, 0xffffffff, 4);
        appendName (h, "WAVE");
        appendName (h, "ds64");
        appendLittleEndian (h, 28, 4);
        // The 12-byte file header, ds64 with its 28 bytes, 'fmt ' with its header, content and
        // pad, and the data header. A 16-byte fmt gives 12 + 36 + 24 + 8 = 80.
        const auto headerSize = (uint64) (12 + 8 + 28 + 8 + format.getSize() + (format.getSize() & 1) + 8);
        // The RIFF size covers everything after the first 8 bytes: the header built here plus the
        // audio.
        appendLittleEndian (h, headerSize + data.size - 8, 8);
        appendLittleEndian (h, data.size, 8);
        appendLittleEndian (h, 0, 8);  // the sample count and the table length: JUCE reads neither
        appendLittleEndian (h, 0, 4);
        appendName (h, "fmt ");
        appendLittleEndian (h, format.getSize(), 4);
        appendPadded (h, format);
        appendName (h, "data");
        appendLittleEndian (h, 0xffffffff, 4);
        jassert (h.getSize() == headerSize);
        return {};
    }

    /** AIFF or AIFF-C; JUCE gets its COMM chunk as stored and an SSND chunk with the audio. */
    juce::String checkAiff (juce::InputStream& in, int64 fileSize, Layout& layout)
    {
        uint8 head[12];
        if (! readAt (in, 0, head, 12))
            return shorterThanClaimed ("its header", 12, (uint64) fileSize);
        const auto type = fourCC (head + 8);
        if (type != fourCC ("AIFF") && type != fourCC ("AIFC"))
            return notAudio;
        // As with RIFF, the FORM size counts everything after its first 8 bytes.
        const uint64 formSize = juce::ByteOrder::bigEndianInt (head + 4);
        if (formSize > (uint64) fileSize - 8)
            return shorterThanClaimed ("its FORM header", formSize, (uint64) fileSize - 8);

        Essentials found;
        if (const auto problem = findEssentials (in, aiff, 12, 8 + (int64) formSize, std::nullopt, found); problem.isNotEmpty())
            return problem;
        const auto& common = found.format;
        const auto& sound = found.audio;

        uint8 offsetBytes[4] = {};
        // SSND content starts with a 4-byte offset to the audio and a 4-byte block size; the
        // offset is used only once the size check below has passed.
        readAt (in, sound.body, offsetBytes, 4);
        const uint64 offset = juce::ByteOrder::bigEndianInt (offsetBytes);
        // Checked before the subtraction below, which would otherwise wrap around.
        if (sound.size < 8)
            return "its 'SSND' chunk is damaged (" + juce::String (sound.size) + " bytes)";
        if (offset > sound.size - 8)
            return shorterThanClaimed ("its 'SSND' chunk's offset", offset, sound.size - 8);
        // Audio bytes are what remains after those 8 bytes and the offset: size 1008 with offset 0
        // gives 1000.
        const auto audioBytes = sound.size - 8 - offset;

        const auto* comm = static_cast<const uint8*> (common.getData());
        // COMM opens with the channel count (16 bits), the sample frame count (32 bits) and the
        // sample size in bits (16 bits).
        const uint64 channels = juce::ByteOrder::bigEndianShort (comm), frames = juce::ByteOrder::bigEndianInt (comm + 2),
                     bits = juce::ByteOrder::bigEndianShort (comm + 6);
        if (const auto wrongChannels = channelProblem ((unsigned) channels); wrongChannels.isNotEmpty())
            return wrongChannels;
        // Sample sizes round up to whole bytes: 1000 frames of stereo 24-bit claim 1000 × 2 × 3 =
        // 6000 bytes.
        const auto claimedBytes = frames * channels * ((bits + 7) / 8);
        if (claimedBytes > audioBytes)
            return shorterThanClaimed ("its 'COMM' chunk's " + juce::String (frames) + " sample frames", claimedBytes, audioBytes);

        layout.audioStart = sound.body + 8 + (int64) offset;
        layout.audioBytes = (int64) audioBytes;
        auto& h = layout.header;
        // The FORM header with its type, COMM with its header, content and pad, then the 8-byte
        // SSND header and its offset and block size. An 18-byte COMM gives 12 + 26 + 16 = 54.
        const auto headerSize = (uint64) (12 + 8 + common.getSize() + (common.getSize() & 1) + 8 + 8);
        appendName (h, "FORM");
        appendBigEndian (h, headerSize + audioBytes - 8, 4);
        // The form type is copied as read, so an AIFF-C stays AIFF-C and JUCE reads its COMM
        // content as that kind.
        h.append (head + 8, 4);
        appendName (h, "COMM");
        appendBigEndian (h, common.getSize(), 4);
        appendPadded (h, common);
        appendName (h, "SSND");
        appendBigEndian (h, 8 + audioBytes, 4);
        appendBigEndian (h, 0, 8);  // offset and block size
        jassert (h.getSize() == headerSize);
        return {};
    }

    /** The header we made, then the source's audio bytes and nothing else. */
    class HeaderAndAudioStream : public juce::InputStream
    {
    public:
        // The stream's length is the built header plus the audio bytes; nothing in the source
        // before or after the audio is reachable.
        HeaderAndAudioStream (Layout layoutToUse, std::unique_ptr<juce::InputStream> sourceToUse)
            : layout (std::move (layoutToUse)), source (std::move (sourceToUse)),
              total ((int64) layout.header.getSize() + layout.audioBytes)
        {
        }

        int64 getTotalLength() override { return total; }
        bool isExhausted() override { return position >= total; }
        int64 getPosition() override { return position; }

        bool setPosition (int64 newPosition) override
        {
            // Out-of-range positions are clamped rather than refused, so this always succeeds.
            position = juce::jlimit ((int64) 0, total, newPosition);
            return true;
        }

        // Positions below the header's size read from the header in memory; later ones map to the
        // source at audioStart plus the distance past the header. With an 80-byte header,
        // audioStart 44 and position 70, a 20-byte read takes 10 header bytes and then 10 source
        // bytes from 44.
        int read (void* destination, int maxBytes) override
        {
            auto* out = static_cast<char*> (destination);
            const auto headerSize = (int64) layout.header.getSize();
            int done = 0;
            const int wanted = (int) juce::jlimit ((int64) 0, total - position, (int64) maxBytes);
            if (position < headerSize)
            {
                done = (int) juce::jmin ((int64) wanted, headerSize - position);
                std::memcpy (out, static_cast<const char*> (layout.header.getData()) + position, (size_t) done);
            }
            if (done < wanted)
            {
                source->setPosition (layout.audioStart + position + done - headerSize);
                // A negative result from the source counts as nothing read.
                done += juce::jmax (0, source->read (out + done, wanted - done));
            }
            position += done;
            return done;
        }

    private:
        const Layout layout;
        std::unique_ptr<juce::InputStream> source;
        const int64 total;
        int64 position = 0;
    };

    /** Decodes a whole FLAC stream once through libFLAC, counting what it really holds. */
    class FlacCheck
    {
    public:
        explicit FlacCheck (juce::InputStream& in) : input (in) {}

        juce::String run()
        {
            // openAudioInput has already read the magic bytes, so decoding starts from 0; the
            // second rewind leaves JUCE's reader at the start too.
            input.setPosition (0);
            auto* decoder = FLAC__stream_decoder_new();
            if (decoder == nullptr)
                return "out of memory";
            const bool started = FLAC__stream_decoder_init_stream (decoder, read, seek, tell, length, eof, write, metadata, error, this)
                                 == FLAC__STREAM_DECODER_INIT_STATUS_OK;
            if (started)
                FLAC__stream_decoder_process_until_end_of_stream (decoder);
            FLAC__stream_decoder_delete (decoder);
            input.setPosition (0);

            // A channel count of 0 means no STREAMINFO was seen.
            if (! started || channels == 0)
                return notAudio;
            if (frameProblem.isNotEmpty())
                return frameProblem;
            // A STREAMINFO total of 0 means the length is unknown, so only a nonzero claim is
            // checked: 48000 claimed but 40960 decoded is reported.
            if (claimed > 0 && decoded < claimed)
                return shorterThanClaimed ("its STREAMINFO", claimed, decoded, "samples");
            // Damage is accepted only when every claimed sample was decoded before it, for example
            // 48000 of 48000.
            if (damage.isNotEmpty() && (claimed == 0 || decodedBeforeDamage < claimed))
                return "its FLAC stream is damaged (" + damage + ")";
            return {};
        }

    private:
        static FlacCheck& self (void* data) { return *static_cast<FlacCheck*> (data); }

        static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
        {
            auto& in = self (data).input;
            *bytes = (size_t) juce::jmax (0, in.read (buffer, (int) juce::jmin (*bytes, (size_t) INT_MAX)));
            return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
        {
            auto& in = self (data).input;
            // Offsets past the end are refused instead of clamped, as setPosition would do.
            return offset <= (FLAC__uint64) in.getTotalLength() && in.setPosition ((int64) offset)
                       ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }

        static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
        {
            *offset = (FLAC__uint64) self (data).input.getPosition();
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        }

        static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* data)
        {
            *bytes = (FLAC__uint64) self (data).input.getTotalLength();
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        }

        static FLAC__bool eof (const FLAC__StreamDecoder*, void* data)
        {
            return self (data).input.isExhausted();
        }

        static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
        {
            auto& check = self (data);
            // JUCE's reader takes every frame to have the stream's channels and bits.
            if (frame->header.channels != check.channels || frame->header.bits_per_sample != check.bits)
            {
                check.frameProblem = "its FLAC stream is damaged (a frame of " + juce::String (frame->header.channels) + " channels and "
                                     + juce::String (frame->header.bits_per_sample) + " bits in a stream of "
                                     + juce::String (check.channels) + " and " + juce::String (check.bits) + ")";
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }
            // blocksize is samples per channel, the unit of STREAMINFO's total.
            check.decoded += frame->header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data)
        {
            auto& check = self (data);
            if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
                return;
            check.claimed = block->data.stream_info.total_samples;
            check.channels = block->data.stream_info.channels;
            check.bits = block->data.stream_info.bits_per_sample;
        }

        static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
        {
            auto& check = self (data);
            if (check.damage.isEmpty())
            {
                check.damage = FLAC__StreamDecoderErrorStatusString[status];
                // Only the first error is kept, along with how far decoding had come when it
                // arrived.
                check.decodedBeforeDamage = check.decoded;
            }
        }

        juce::InputStream& input;
        FLAC__uint64 claimed = 0, decoded = 0, decodedBeforeDamage = 0;
        unsigned channels = 0, bits = 0;
        juce::String damage, frameProblem;
    };

    /** What vantor-render renders, whatever the container allowed. */
    juce::String contentProblem (const juce::AudioFormatReader& reader, bool pcmContainer, int64 audioBytes)
    {
        if (const auto channels = channelProblem (reader.numChannels); channels.isNotEmpty())
            return channels;
        if (! Vantor::isSupportedSampleRate (reader.sampleRate))
            return "unsupported sample rate " + juce::String (reader.sampleRate);
        // The sample-size rule applies to WAV and AIFF only; it allows 8, 16, 24 and 32 bits.
        if (pcmContainer && (reader.bitsPerSample % 8 != 0 || reader.bitsPerSample < 8 || reader.bitsPerSample > 32))
            return "unsupported sample size (" + juce::String (reader.bitsPerSample) + " bits)";
        // Every sample frame of a WAV or AIFF takes at least a byte.
        if (reader.lengthInSamples < 0 || (pcmContainer && reader.lengthInSamples > audioBytes))
            return "its length is out of range (" + juce::String (reader.lengthInSamples) + " samples)";
        return {};
    }
}

AudioInput openAudioInput (std::unique_ptr<juce::InputStream> source)
{
    // Only the four magic bytes are read here; the checks use absolute positions, so the stream's
    // current position does not matter.
    const auto fileSize = source->getTotalLength();
    char magic[4] = {};
    source->read (magic, 4);
    const auto kind = fourCC (magic);

    std::unique_ptr<juce::AudioFormat> format;
    std::unique_ptr<juce::InputStream> stream;
    Layout layout;
    juce::String problem;
    if (kind == fourCC ("RIFF") || kind == fourCC ("RF64"))
    {
        format = std::make_unique<juce::WavAudioFormat>();
        problem = checkWave (*source, fileSize, kind == fourCC ("RF64"), layout);
    }
    else if (kind == fourCC ("FORM"))
    {
        format = std::make_unique<juce::AiffAudioFormat>();
        problem = checkAiff (*source, fileSize, layout);
    }
    else if (kind == fourCC ("fLaC") || std::memcmp (magic, "ID3", 3) == 0)
    {
        format = std::make_unique<juce::FlacAudioFormat>();
        problem = FlacCheck (*source).run();
    }
    else
        problem = notAudio;
    if (problem.isNotEmpty())
        return { nullptr, problem };

    // Only the WAV and AIFF checks build a header, so an empty one means FLAC.
    const bool pcmContainer = ! layout.header.isEmpty();
    // Taken before layout is moved into the stream.
    const auto audioBytes = layout.audioBytes;
    if (pcmContainer)
        stream = std::make_unique<HeaderAndAudioStream> (std::move (layout), std::move (source));
    else
        stream = std::move (source);

    // The reader takes ownership of the stream; passing true makes JUCE delete it when opening
    // fails.
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return { nullptr, notAudio };
    if (const auto content = contentProblem (*reader, pcmContainer, audioBytes); content.isNotEmpty())
        return { nullptr, content };
    return { std::move (reader), {} };
}
