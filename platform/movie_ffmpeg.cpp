// The movie player on FFmpeg's libraries: the file is opened through the path resolver and a
// decode thread per movie reads it, shows the pictures and places the sound.
//
// Time: the movie clock starts at the play, stands still while the movie is stopped, and its 0
// is the file's start time, so a picture or a piece of sound whose time stamp is t belongs at t
// on the clock. Pictures are converted into B,G,R,A when their time comes and kept for the
// presentation (the latest one). Sound is resampled to the mixer's rate in 16-bit stereo and
// placed into a looping buffer (the ring) at the spot its time stamp gives: the ring plays from
// its start with the movie clock, so movie frame f (1/44,100 s) sits at ring frame f modulo the
// ring's length. Nothing is written behind the write cursor (sound decoded too late for it is
// dropped there), the part of the ring that has played is wiped to silence so that nothing
// comes round again, and at the end the ring stops once the last piece has played.
//
// A play that waits to be seen (PlayWhenShown) puts the first picture in place and holds the
// clock, and so the ring, at 0 until the engine says that picture is on screen: a movie started
// while its window is still appearing is seen and heard from its start.
//
// Files interleave their streams loosely (an MPEG program stream carries the pictures about
// half a second ahead of their sound), so the thread reads ahead of the pictures while the
// sound needs more: it keeps up to SOUND_LEAD seconds of sound placed ahead of the clock,
// holding the compressed pictures read meanwhile in a queue of bounded size.
//
// A movie file is outside input: a file that cannot be demuxed, has no video stream, a codec
// without a decoder or a picture size of 0 or above MAX_SIDE is refused at the open; damaged
// packets later on are skipped, a picture whose size is out of bounds is dropped, and sound
// frames are converted by the layout, format and rate each one carries (a stream may change
// them part way). Nothing in a file makes the thread wait longer than the file's stamps lead
// up to: a stamp further than MOVIE_STAMP_REACH ahead of every stamp read before it, or past
// the length the file states, is damaged (a picture with one is shown right after the one
// before, a piece of sound follows the previous piece, or is dropped when that too lies out of
// reach), and a sound frame is cut to MOVIE_SOUND_PIECE before it is converted, so a frame of
// millions of samples neither takes memory by its length nor holds the pictures back.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/message_queue.h"
#include "platform/movie.h"
#include "platform/posix/paths.h"

namespace {

enum : int32_t {
    MAX_SIDE = 8192,
    MAX_PIXELS = 4096 * 4096,
    RING_FRAMES = AUDIO_OUTPUT_RATE * 2,  // two seconds of 16-bit stereo
    RING_BYTES = RING_FRAMES * 4,
    // Compressed pictures read ahead for the sound's sake, at most.
    MAX_QUEUED_PACKETS = 600,
    MAX_QUEUED_BYTES = 16 << 20,
    // Sound rates the resampler is given; outside, a frame's output size would be absurd.
    MIN_SOUND_RATE = 1000,
    MAX_SOUND_RATE = 1000000,
    // A piece that starts this close to where the previous one ended joins it, so that the
    // rounding of time stamps leaves no click between them (2 ms).
    JOIN_FRAMES = AUDIO_OUTPUT_RATE / 500,
};

constexpr double RATE = AUDIO_OUTPUT_RATE;
// Seconds of sound the thread keeps placed ahead of the movie clock, and how far ahead a piece
// may lie before it waits for the clock (less than the ring, so the ring never overruns what
// still has to play).
constexpr double SOUND_LEAD = 0.5;
constexpr double SOUND_MAX_AHEAD = 1.5;
// The most sound one decoded frame gives: shorter than SOUND_MAX_AHEAD, so a piece placed when
// its end is that far ahead of the clock starts ahead of the write cursor.
constexpr int64_t MAX_PIECE_FRAMES = static_cast<int64_t>(RATE * MOVIE_SOUND_PIECE);
static_assert(MOVIE_SOUND_PIECE < SOUND_MAX_AHEAD, "a piece must fit ahead of the write cursor");
// A stated length within this of a stamp still holds it (the length is rounded).
constexpr double STATED_SLACK = 0.25;
// The longest the thread sleeps while the movie plays: it looks at the ring this often, well
// within the ring's two seconds, to wipe what has played.
constexpr double SERVICE_SECONDS = 0.05;
// At the end, a play cursor that has not moved for this long means no device pulls the mix.
constexpr double CURSOR_STALL = 0.1;

using Clock = std::chrono::steady_clock;

}  // namespace

struct MovieHandle {
    AVFormatContext* format = nullptr;
    double startSeconds = 0;        // the file's start time: 0 on the movie clock
    double statedSeconds = -1;      // the length the file's headers state; -1: none
    double readSeconds = 0;         // movie time of the latest trusted stamp of the packets read
    // The pictures.
    AVCodecContext* video = nullptr;
    int videoStream = -1;
    SwsContext* scaler = nullptr;
    std::deque<AVPacket*> videoPackets;  // read, not yet given to the decoder; null: its end
    int64_t queuedBytes = 0;
    AVFrame* picture = nullptr;     // decoded, waiting for its time
    double pictureAt = 0;           // its movie time
    bool hasPicture = false;        // picture holds one
    bool videoDone = false;         // the decoder has given its last picture
    bool streamEnded = false;       // the file has been read to its end
    // The sound.
    AVCodecContext* audio = nullptr;
    int audioStream = -1;
    AVFrame* soundFrame = nullptr;
    SwrContext* resampler = nullptr;
    AVChannelLayout resamplerLayout{};  // the input the resampler is set up for
    int resamplerFormat = -1, resamplerRate = 0;
    std::vector<uint8_t> converted;
    int32_t audioBuffer = 0;
    int64_t nextSoundAt = -1;       // movie frame after the last piece (-1 before the first)
    int64_t soundPlacedTo = 0;      // movie frame after the last frame written into the ring
    int64_t playedFrames = 0;       // the ring's play cursor as a movie frame
    uint32_t lastCursor = 0;        // the play cursor at the last look, bytes
    double cursorMovedAt = 0;       // movie clock when a look last found the cursor moved
    bool soundOver = false;         // the ring is stopped for good
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool playing = false;
    bool quit = false;
    bool unpaced = false;           // DecodeMovieUnpaced: no waiting on the clock, no sound
    double playedSeconds = 0;       // clock time played before the current run
    Clock::time_point startedAt;
    bool clockRan = false;          // the clock has run since the open
    bool awaitingShown = false;     // PlayWhenShown: held at the start until Shown
    std::atomic<int32_t> ended{0};
    // The latest picture. The decode thread converts each new picture into it in place, with
    // converting set (under lock) meanwhile; the presentation reads it only while converting
    // is clear. One buffer, not two taking turns: a second 3.6 MB buffer (at 1280 x 720) costs
    // its page faults and clearing again for every movie.
    std::vector<uint8_t> shown;
    bool converting = false;        // guarded by lock
    int32_t width = 0, height = 0, pictures = 0;
    uint32_t owner = 0, endKind = 0;
    int64_t endCode = 0;
};

namespace {

void FreeDecoding(MovieHandle* m) {
    AudioReleaseBuffer(m->audioBuffer);
    m->audioBuffer = 0;
    swr_free(&m->resampler);
    av_channel_layout_uninit(&m->resamplerLayout);
    av_frame_free(&m->soundFrame);
    avcodec_free_context(&m->audio);
    for (AVPacket*& p : m->videoPackets) av_packet_free(&p);
    m->videoPackets.clear();
    av_frame_free(&m->picture);
    sws_freeContext(m->scaler);
    m->scaler = nullptr;
    avcodec_free_context(&m->video);
    avformat_close_input(&m->format);
}

// ---- the movie clock ----------------------------------------------------------------------------

// Seconds of movie time the clock has reached (lock held).
double ClockSeconds(const MovieHandle* m) {
    if (!m->playing) return m->playedSeconds;
    return m->playedSeconds + std::chrono::duration<double>(Clock::now() - m->startedAt).count();
}

double ClockNow(MovieHandle* m) {
    std::lock_guard<std::mutex> g(m->lock);
    return ClockSeconds(m);
}

// Starts the clock, and the ring with it, from where it stands (lock held).
void StartClock(MovieHandle* m) {
    if (m->playing) return;
    m->playing = true;
    m->clockRan = true;
    m->startedAt = Clock::now();
    m->cursorMovedAt = m->playedSeconds;
    if (!m->soundOver) AudioPlay(m->audioBuffer);
    m->wake.notify_all();
}

// A play that waits to be seen and has no picture in place yet: the first picture decoded is
// put in place whatever the clock says (lock held).
bool WantsFirstPicture(const MovieHandle* m) { return m->awaitingShown && m->pictures == 0; }

// A movie held for its first picture that reached its end without one (none could be decoded
// or converted) has nothing to wait for: its sound plays and the end comes.
void StartUnseen(MovieHandle* m) {
    std::lock_guard<std::mutex> g(m->lock);
    if (!WantsFirstPicture(m)) return;
    m->awaitingShown = false;
    StartClock(m);
}

// The movie time of a time stamp of the stream; ts must not be AV_NOPTS_VALUE. Bounded to
// about 30 years either way, so that a damaged stamp still converts to a frame count.
double MovieTime(const MovieHandle* m, int stream, int64_t ts) {
    const double t = static_cast<double>(ts) * av_q2d(m->format->streams[stream]->time_base) - m->startSeconds;
    return std::clamp(t, -1e9, 1e9);
}

// Whether a stamp at movie time t is damaged: further ahead of every trusted stamp read so far
// than a file's streams ever run apart, or past the length the file states.
bool StampOutOfReach(const MovieHandle* m, double t) {
    return t > m->readSeconds + MOVIE_STAMP_REACH || (m->statedSeconds >= 0 && t > m->statedSeconds + STATED_SLACK);
}

// ---- the ring -----------------------------------------------------------------------------------

// Writes frames of 16-bit stereo (or silence when pcm is null) at movie frame at (lock held).
void WriteRing(MovieHandle* m, int64_t at, int64_t frames, const uint8_t* pcm) {
    const uint32_t offset = static_cast<uint32_t>(at % RING_FRAMES) * 4;
    const uint32_t bytes = static_cast<uint32_t>(frames) * 4;
    AudioRegions r{};
    if (frames <= 0 || frames > RING_FRAMES || AudioLockBuffer(m->audioBuffer, offset, bytes, &r) != 0) return;
    if (pcm != nullptr) {
        std::memcpy(r.first, pcm, r.firstBytes);
        if (r.second != nullptr) std::memcpy(r.second, pcm + r.firstBytes, r.secondBytes);
    } else {
        std::memset(r.first, 0, r.firstBytes);
        if (r.second != nullptr) std::memset(r.second, 0, r.secondBytes);
    }
    AudioUnlockBuffer(m->audioBuffer, &r);
}

// Follows the play cursor and wipes what has played since the last look; returns the first
// movie frame that may be written (the write cursor while the ring plays, else the play
// cursor). Lock held, so that a play cannot start the ring in between. Looks must come less
// than the ring's length apart, or the cursor's turns cannot be counted.
int64_t LookAtRing(MovieHandle* m) {
    uint32_t play = 0, write = 0;
    if (AudioGetPosition(m->audioBuffer, &play, &write) != 0) return m->playedFrames;
    const uint32_t moved = (play + RING_BYTES - m->lastCursor) % RING_BYTES / 4;
    if (moved > 0) {
        WriteRing(m, m->playedFrames, moved, nullptr);
        m->playedFrames += moved;
        m->lastCursor = play;
        m->cursorMovedAt = ClockSeconds(m);
    }
    if (!m->playing || m->soundOver) return m->playedFrames;
    return m->playedFrames + (write + RING_BYTES - play) % RING_BYTES / 4;
}

// Puts frames of converted sound at movie frame at, cut to the part that lies between the write
// cursor and one ring's length past the play cursor.
void PlaceSound(MovieHandle* m, int64_t at, int64_t frames, const uint8_t* pcm) {
    std::lock_guard<std::mutex> g(m->lock);
    const int64_t from = std::max(at, LookAtRing(m));
    const int64_t to = std::min(at + frames, m->playedFrames + RING_FRAMES);
    if (from >= to) return;
    WriteRing(m, from, to - from, pcm + (from - at) * 4);
    m->soundPlacedTo = std::max(m->soundPlacedTo, to);
}

// ---- waiting --------------------------------------------------------------------------------------

// Sleeps until the movie clock reaches t or SERVICE_SECONDS pass, whichever is first, looking at
// the ring after; while the movie is stopped, until it plays again or wants its first picture.
// false when the movie is closing. An unpaced decoding never waits.
bool Idle(MovieHandle* m, double t) {
    std::unique_lock<std::mutex> g(m->lock);
    if (m->quit || m->unpaced) return !m->quit;
    if (!m->playing) {
        if (!WantsFirstPicture(m)) m->wake.wait(g);
    } else {
        const double wait = std::min(t - ClockSeconds(m), SERVICE_SECONDS);
        if (wait > 0) m->wake.wait_for(g, std::chrono::duration<double>(wait));
    }
    if (m->audioBuffer != 0) LookAtRing(m);
    return !m->quit;
}

bool Quitting(MovieHandle* m) {
    std::lock_guard<std::mutex> g(m->lock);
    return m->quit;
}

// ---- pictures -----------------------------------------------------------------------------------

void ShowFrame(MovieHandle* m, const AVFrame* f) {
    if (f->width <= 0 || f->height <= 0 || f->width > MAX_SIDE || f->height > MAX_SIDE ||
        int64_t{f->width} * f->height > MAX_PIXELS) {
        return;
    }
    m->scaler = sws_getCachedContext(m->scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                     f->width, f->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr);
    if (m->scaler == nullptr) return;
    {
        std::lock_guard<std::mutex> g(m->lock);
        m->converting = true;
    }
    m->shown.resize(static_cast<size_t>(f->width) * f->height * 4);
    uint8_t* planes[4] = {m->shown.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {f->width * 4, 0, 0, 0};
    sws_scale(m->scaler, f->data, f->linesize, 0, f->height, planes, strides);
    std::lock_guard<std::mutex> g(m->lock);
    m->converting = false;
    m->width = f->width;
    m->height = f->height;
    m->pictures++;
}

// The movie time of the picture in hand.
double PictureTime(const MovieHandle* m) { return m->pictureAt; }

// Times a picture just decoded by its stamp; one without a stamp, or with a damaged one, is due
// at once (so right after the picture before it).
void TimePicture(MovieHandle* m) {
    const int64_t ts = m->picture->best_effort_timestamp;
    const double t = ts == AV_NOPTS_VALUE ? 0.0 : MovieTime(m, m->videoStream, ts);
    m->pictureAt = StampOutOfReach(m, t) ? 0.0 : t;
}

// Decodes the queued pictures and shows every one whose time has come; returns with the next
// picture in hand (not yet due), or with none when the decoder needs more packets or has
// given its last picture.
void ShowDuePictures(MovieHandle* m) {
    for (;;) {
        if (!m->hasPicture) {
            const int r = avcodec_receive_frame(m->video, m->picture);
            if (r == 0) {
                m->hasPicture = true;
                TimePicture(m);
            } else if (r == AVERROR_EOF) {
                m->videoDone = true;
                return;
            } else if (m->videoPackets.empty()) {
                return;
            } else {
                // A damaged packet is skipped; the decoder goes on with the next one.
                AVPacket* p = m->videoPackets.front();
                m->videoPackets.pop_front();
                if (p != nullptr) m->queuedBytes -= p->size;
                avcodec_send_packet(m->video, p);
                av_packet_free(&p);
                continue;
            }
        }
        if (!m->unpaced) {
            std::lock_guard<std::mutex> g(m->lock);
            // A movie held for its first picture shows that one whatever its stamp (a file
            // whose sound starts first stamps it after 0), and nothing after it.
            if (!WantsFirstPicture(m) && (!m->playing || ClockSeconds(m) < PictureTime(m))) return;
        }
        ShowFrame(m, m->picture);
        av_frame_unref(m->picture);
        m->hasPicture = false;
    }
}

// ---- sound --------------------------------------------------------------------------------------

// Sets the resampler up for f's layout, format and rate, again when they differ from the last
// frame's; false when the frame cannot be converted.
bool FitResampler(MovieHandle* m, const AVFrame* f) {
    if (m->resampler != nullptr && f->format == m->resamplerFormat && f->sample_rate == m->resamplerRate &&
        av_channel_layout_compare(&f->ch_layout, &m->resamplerLayout) == 0) {
        return true;
    }
    swr_free(&m->resampler);
    av_channel_layout_uninit(&m->resamplerLayout);
    if (f->sample_rate < MIN_SOUND_RATE || f->sample_rate > MAX_SOUND_RATE || f->ch_layout.nb_channels <= 0 ||
        f->format < 0 || f->format >= AV_SAMPLE_FMT_NB) {
        return false;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (av_channel_layout_copy(&m->resamplerLayout, &f->ch_layout) != 0 ||
        swr_alloc_set_opts2(&m->resampler, &stereo, AV_SAMPLE_FMT_S16, AUDIO_OUTPUT_RATE, &m->resamplerLayout,
                            static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) != 0 ||
        swr_init(m->resampler) != 0) {
        swr_free(&m->resampler);
        av_channel_layout_uninit(&m->resamplerLayout);
        return false;
    }
    m->resamplerFormat = f->format;
    m->resamplerRate = f->sample_rate;
    return true;
}

// Waits until a piece ending at movie frame end is at most SOUND_MAX_AHEAD ahead of the clock,
// showing the pictures that fall due meanwhile; false when the movie is closing.
bool WaitForRoom(MovieHandle* m, int64_t end) {
    const double due = static_cast<double>(end) / RATE - SOUND_MAX_AHEAD;
    for (;;) {
        ShowDuePictures(m);
        const double now = ClockNow(m);
        if (now >= due) return true;
        const double next = m->hasPicture ? std::min(due, PictureTime(m)) : due;
        if (!Idle(m, next)) return false;
    }
}

// Where a piece of sound belongs, as a movie frame: at its stamp, or right after the previous
// piece when it has none or a damaged one (or when the stamp lies within JOIN_FRAMES of that);
// -1 when that place too is out of reach.
int64_t SoundPlace(MovieHandle* m, int64_t ts) {
    int64_t at = m->nextSoundAt;
    if (ts != AV_NOPTS_VALUE) {
        const double t = MovieTime(m, m->audioStream, ts);
        const int64_t stamped = static_cast<int64_t>(t * RATE + (t < 0 ? -0.5 : 0.5));
        if (!StampOutOfReach(m, t) && (at < 0 || stamped < at - JOIN_FRAMES || stamped > at + JOIN_FRAMES)) {
            at = stamped;
        }
    }
    if (at < 0) at = 0;
    return StampOutOfReach(m, static_cast<double>(at) / RATE) ? -1 : at;
}

// Converts one decoded frame and places it; a frame is cut to MAX_PIECE_FRAMES before it is
// converted, the rest of it dropped.
void WriteSound(MovieHandle* m, const AVFrame* f) {
    if (f->nb_samples <= 0 || !FitResampler(m, f)) return;
    const int64_t at = SoundPlace(m, f->best_effort_timestamp);
    if (at < 0) return;
    const int64_t fits = std::max<int64_t>(1, MAX_PIECE_FRAMES * f->sample_rate / AUDIO_OUTPUT_RATE);
    const int samples = static_cast<int>(std::min<int64_t>(f->nb_samples, fits));
    const int capacity = swr_get_out_samples(m->resampler, samples);
    if (capacity <= 0) return;
    m->converted.resize(static_cast<size_t>(capacity) * 4);
    uint8_t* out = m->converted.data();
    const int frames =
        swr_convert(m->resampler, &out, capacity, const_cast<const uint8_t**>(f->extended_data), samples);
    if (frames <= 0) return;
    m->nextSoundAt = at + frames;
    if (!WaitForRoom(m, at + frames)) return;
    PlaceSound(m, at, frames, out);
}

void DecodeSound(MovieHandle* m, const AVPacket* packet) {
    if (avcodec_send_packet(m->audio, packet) != 0) return;
    while (avcodec_receive_frame(m->audio, m->soundFrame) == 0) {
        WriteSound(m, m->soundFrame);
        av_frame_unref(m->soundFrame);
    }
}

// After the last picture: lets the placed sound play out, wiping the ring as it goes, then
// stops the ring for good. A cursor that stands still once the clock is past the sound's end
// (no device pulls the mix) does not hold the end back.
void EndSound(MovieHandle* m) {
    if (m->audioBuffer == 0) return;
    const double soundEnd = static_cast<double>(m->soundPlacedTo) / RATE;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m->lock);
            if (m->quit) return;
            LookAtRing(m);
            const double now = ClockSeconds(m);
            if (m->playedFrames >= m->soundPlacedTo ||
                (now >= soundEnd && m->playing && now - m->cursorMovedAt >= CURSOR_STALL)) {
                AudioStop(m->audioBuffer);
                m->soundOver = true;
                return;
            }
        }
        if (!Idle(m, ClockNow(m) + 0.01)) return;
    }
}

// ---- the decode thread --------------------------------------------------------------------------

// Whether to read the next packet now: the pictures need one, or the sound is less than
// SOUND_LEAD ahead of the clock and the queue of pictures read ahead has room.
bool WantPacket(MovieHandle* m) {
    if (m->streamEnded) return false;
    if (!m->hasPicture && m->videoPackets.empty()) return true;
    if (m->audioBuffer == 0 || m->videoPackets.size() >= MAX_QUEUED_PACKETS || m->queuedBytes >= MAX_QUEUED_BYTES) {
        return false;
    }
    return static_cast<double>(std::max(m->soundPlacedTo, m->nextSoundAt)) / RATE <
           ClockNow(m) + SOUND_LEAD;
}

// Reads one packet: pictures go to the queue, sound is placed; at the end of the file the
// queue gets its end mark.
void ReadPacket(MovieHandle* m, AVPacket* packet) {
    if (av_read_frame(m->format, packet) < 0) {
        m->streamEnded = true;
        m->videoPackets.push_back(nullptr);
        return;
    }
    if (packet->stream_index == m->videoStream || packet->stream_index == m->audioStream) {
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const double t = ts == AV_NOPTS_VALUE ? 0.0 : MovieTime(m, packet->stream_index, ts);
        if (!StampOutOfReach(m, t)) m->readSeconds = std::max(m->readSeconds, t);
    }
    if (packet->stream_index == m->videoStream) {
        AVPacket* queued = av_packet_alloc();
        if (queued != nullptr) {
            av_packet_move_ref(queued, packet);
            m->queuedBytes += queued->size;
            m->videoPackets.push_back(queued);
        }
    } else if (packet->stream_index == m->audioStream && m->audioBuffer != 0) {
        DecodeSound(m, packet);
    }
    av_packet_unref(packet);
}

// Reads, decodes and shows the movie to its end; true when the stream ended, false when the
// movie is closing first.
bool DecodeAll(MovieHandle* m) {
    AVPacket* packet = av_packet_alloc();
    m->picture = av_frame_alloc();
    bool ended = false;
    if (packet != nullptr && m->picture != nullptr) {
        for (;;) {
            if (Quitting(m)) break;
            ShowDuePictures(m);
            if (WantPacket(m)) {
                ReadPacket(m, packet);
                continue;
            }
            if (m->videoDone || (m->streamEnded && !m->hasPicture && m->videoPackets.empty())) {
                StartUnseen(m);
                EndSound(m);
                std::lock_guard<std::mutex> g(m->lock);
                ended = !m->quit;
                break;
            }
            const double next = m->hasPicture ? PictureTime(m) : ClockNow(m) + SERVICE_SECONDS;
            if (!Idle(m, next)) break;
        }
    }
    av_packet_free(&packet);
    return ended;
}

void DecodeThread(MovieHandle* m) {
    if (DecodeAll(m)) {
        m->ended = 1;
        PostEngineMessage(m->owner, m->endKind, m->endCode, 0);
    }
}

// ---- opening --------------------------------------------------------------------------------------

// The movie's sound, when it has a stream the libraries decode; a movie without one plays
// silent. The resampler is set up by the first decoded frame.
void OpenSound(MovieHandle* m) {
    const AVCodec* codec = nullptr;
    m->audioStream = av_find_best_stream(m->format, AVMEDIA_TYPE_AUDIO, -1, m->videoStream, &codec, 0);
    if (m->audioStream < 0 || codec == nullptr) {
        m->audioStream = -1;
        return;
    }
    const AVCodecParameters* p = m->format->streams[m->audioStream]->codecpar;
    m->audio = avcodec_alloc_context3(codec);
    m->soundFrame = av_frame_alloc();
    bool ok = m->audio != nullptr && m->soundFrame != nullptr && avcodec_parameters_to_context(m->audio, p) >= 0 &&
              avcodec_open2(m->audio, codec, nullptr) == 0;
    const AudioFormat format{2, 16, AUDIO_OUTPUT_RATE};
    if (ok) m->audioBuffer = AudioCreateBuffer(&format, RING_BYTES);
    if (!ok || m->audioBuffer == 0) {
        av_frame_free(&m->soundFrame);
        avcodec_free_context(&m->audio);
        m->audioStream = -1;
    }
}

// Opens the file's video stream (and its sound, when withSound) into m; false when the file is
// refused, with m's decoding freed.
bool OpenDecoding(MovieHandle* m, const std::string& native, bool withSound) {
    av_log_set_level(AV_LOG_QUIET);
    bool ok = avformat_open_input(&m->format, native.c_str(), nullptr, nullptr) == 0 &&
              avformat_find_stream_info(m->format, nullptr) >= 0;
    const AVCodec* codec = nullptr;
    if (ok) {
        m->videoStream = av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        ok = m->videoStream >= 0 && codec != nullptr;
    }
    if (ok) {
        const AVCodecParameters* p = m->format->streams[m->videoStream]->codecpar;
        ok = p->width > 0 && p->height > 0 && p->width <= MAX_SIDE && p->height <= MAX_SIDE &&
             int64_t{p->width} * p->height <= MAX_PIXELS;
        m->video = ok ? avcodec_alloc_context3(codec) : nullptr;
        ok = m->video != nullptr && avcodec_parameters_to_context(m->video, p) >= 0 &&
             avcodec_open2(m->video, codec, nullptr) == 0;
    }
    if (ok && m->format->start_time != AV_NOPTS_VALUE) {
        m->startSeconds = static_cast<double>(m->format->start_time) / AV_TIME_BASE;
    }
    // Only a length the file's headers give: one the library guesses from the stamps near the
    // file's end or from its bit rate can fall short of the real one.
    if (ok && m->format->duration > 0 && m->format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM) {
        m->statedSeconds = static_cast<double>(m->format->duration) / AV_TIME_BASE;
    }
    if (ok && withSound) OpenSound(m);
    if (!ok) FreeDecoding(m);
    return ok;
}

int32_t Open(const char* enginePath, uint32_t owner, uint32_t endKind, int64_t endCode, MovieHandle** out) {
    *out = nullptr;
    std::string native;
    if (ResolveExistingEnginePath(enginePath, &native) != 0) return MOVIE_OPEN_NO_FILE;
    MovieHandle* m = new MovieHandle;
    m->owner = owner;
    m->endKind = endKind;
    m->endCode = endCode;
    if (!OpenDecoding(m, native, true)) {
        delete m;
        return MOVIE_OPEN_BAD_FILE;
    }
    m->thread = std::thread(DecodeThread, m);
    *out = m;
    return MOVIE_OPEN_OK;
}

// The rectangle is the presentation's; the decoder does not keep it.
void Place(MovieHandle*, int32_t, int32_t, int32_t, int32_t) {}
void SetVolume(MovieHandle* m, int32_t hundredths) { AudioSetVolume(m->audioBuffer, hundredths); }

void Play(MovieHandle* m) {
    std::lock_guard<std::mutex> g(m->lock);
    m->awaitingShown = false;
    StartClock(m);
}

void PlayWhenShown(MovieHandle* m) {
    std::lock_guard<std::mutex> g(m->lock);
    if (m->clockRan) {
        StartClock(m);
    } else {
        m->awaitingShown = true;
        m->wake.notify_all();
    }
}

void Shown(MovieHandle* m) {
    std::lock_guard<std::mutex> g(m->lock);
    if (!m->awaitingShown || m->pictures == 0) return;
    m->awaitingShown = false;
    StartClock(m);
}

void Stop(MovieHandle* m) {
    std::lock_guard<std::mutex> g(m->lock);
    m->awaitingShown = false;
    if (!m->playing) return;
    m->playedSeconds = ClockSeconds(m);
    m->playing = false;
    AudioStop(m->audioBuffer);
    m->wake.notify_all();
}

void Close(MovieHandle* m) {
    if (m == nullptr) return;
    {
        std::lock_guard<std::mutex> g(m->lock);
        m->quit = true;
        m->wake.notify_all();
    }
    m->thread.join();
    FreeDecoding(m);
    delete m;
}

int32_t TakeEnded(MovieHandle* m) { return m->ended.exchange(0); }

int32_t CopyPicture(MovieHandle* m, uint8_t* out, int64_t bytes, int32_t* width, int32_t* height) {
    std::lock_guard<std::mutex> g(m->lock);
    if (m->pictures == 0 || m->converting) return 0;
    *width = m->width;
    *height = m->height;
    if (out != nullptr && bytes >= static_cast<int64_t>(m->shown.size())) {
        std::memcpy(out, m->shown.data(), m->shown.size());
    }
    return m->pictures;
}

}  // namespace

const MoviePlayerOps FfmpegMoviePlayer = {"ffmpeg",  Open,        Place,         SetVolume, Play, Stop, Close,
                                           TakeEnded, CopyPicture, PlayWhenShown, Shown};

int32_t DecodeMovieUnpaced(const char* nativePath) {
    MovieHandle m;
    m.unpaced = true;
    if (!OpenDecoding(&m, nativePath, false)) return MOVIE_OPEN_BAD_FILE;
    DecodeAll(&m);
    FreeDecoding(&m);
    return m.pictures;
}
