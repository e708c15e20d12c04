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
// comes round again, and at the end the ring stops once the last piece has played and the
// last picture has had its time.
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
// up to (see JudgeStamp): a stamp further than MOVIE_STAMP_REACH ahead of every stamp before
// it is a real gap when the packets after it go on from it, and damaged when they fall back
// (a picture with a damaged stamp is shown right after the one before, a piece of sound
// follows the previous piece); a stamp past the length the file states is damaged.
// A long sound frame is converted and placed a piece of at most MOVIE_SOUND_PIECE at a time,
// each piece as its time comes, so a frame of millions of samples neither takes memory by its
// length nor holds the pictures back; pieces that lie out of reach of the stamps are dropped.
//
// The thread never blocks on the ring: sound read before its place in the ring is free waits,
// compressed, in a queue of its own beside the pictures' (both bounded together), and the
// thread sleeps only when nothing is left to do before the clock moves. So a play held for
// its first picture reads on to that picture however much sound comes first; when the bound
// is reached before any picture can be shown, the movie starts unseen rather than wait for
// ever.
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
    // Compressed packets read ahead (pictures for the sound's sake, sound for the first
    // picture's), at most.
    MAX_QUEUED_PACKETS = 600,
    MAX_QUEUED_BYTES = 16 << 20,
    // Packets read after a far stamp before one decides it; past this the far stamp is taken
    // as damaged (a picture held back at 60 a second for GAP_CONFIRM is 30 packets).
    MAX_UNDECIDED_PACKETS = 100,
    // Sound rates the resampler is given; outside, a frame's output size would be absurd.
    MIN_SOUND_RATE = 1000,
    MAX_SOUND_RATE = 1000000,
    // A piece that starts this close to where the previous one ended joins it, so that the
    // rounding of time stamps leaves no click between them (2 ms).
    JOIN_FRAMES = AUDIO_OUTPUT_RATE / 500,
};

constexpr double RATE = AUDIO_OUTPUT_RATE;
// Seconds of sound the thread keeps placed ahead of the movie clock, and how far ahead a piece
// may reach before it waits for the clock (less than the ring, so the ring never overruns what
// still has to play).
constexpr double SOUND_LEAD = 0.5;
constexpr double SOUND_MAX_AHEAD = 1.5;
// The most sound one piece gives: shorter than SOUND_MAX_AHEAD, so a piece fits ahead of the
// write cursor.
constexpr int64_t MAX_PIECE_FRAMES = static_cast<int64_t>(RATE * MOVIE_SOUND_PIECE);
static_assert(MOVIE_SOUND_PIECE < SOUND_MAX_AHEAD, "a piece must fit ahead of the write cursor");
// The longest the thread sleeps while the movie plays: it looks at the ring this often, well
// within the ring's two seconds, to wipe what has played.
constexpr double SERVICE_SECONDS = 0.05;
// At the end, a play cursor that has not moved for this long means no device pulls the mix.
constexpr double CURSOR_STALL = 0.1;

// How far past a far stamp the same stream's packets must go on before they confirm it.
constexpr double GAP_CONFIRM = MOVIE_GAP_CONFIRM;

using Clock = std::chrono::steady_clock;

}  // namespace

struct MovieHandle {
    AVFormatContext* format = nullptr;
    double startSeconds = 0;        // the file's start time: 0 on the movie clock
    double statedSeconds = -1;      // the length the file's headers state; -1: none
    double readSeconds = 0;         // movie time of the latest trusted stamp of the packets read
    // A packet whose stamp lies far ahead, and the packets read after it, until a stamped one
    // decides whether the stamp is a real gap or damage (front: the far one).
    std::deque<AVPacket*> undecided;
    double undecidedAt = 0;         // the far stamp, movie time
    int undecidedStream = -1;       // its stream
    int64_t queuedBytes = 0;        // of the packets in the queues and undecided
    bool streamEnded = false;       // the file has been read to its end
    // The pictures.
    AVCodecContext* video = nullptr;
    int videoStream = -1;
    SwsContext* scaler = nullptr;
    std::deque<AVPacket*> videoPackets;  // read, not yet given to the decoder; null: its end
    AVFrame* picture = nullptr;     // decoded, waiting for its time
    double pictureAt = 0;           // its movie time
    bool hasPicture = false;        // picture holds one
    bool videoDone = false;         // the decoder has given its last picture
    double picturesEndAt = 0;       // movie time at which the last picture shown has had its time
    // The sound.
    AVCodecContext* audio = nullptr;
    int audioStream = -1;
    std::deque<AVPacket*> soundPackets;  // read, not yet given to the decoder; null: its end
    AVFrame* soundFrame = nullptr;  // decoded, being placed a piece at a time
    bool soundInHand = false;       // soundFrame holds samples still to place
    int soundUsed = 0;              // samples of it converted so far
    SwrContext* resampler = nullptr;
    AVChannelLayout resamplerLayout{};  // the input the resampler is set up for
    int resamplerFormat = -1, resamplerRate = 0;
    std::vector<uint8_t> converted;
    std::vector<const uint8_t*> pieceInput;  // the planes of a piece's first sample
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

void FreePackets(std::deque<AVPacket*>* packets) {
    for (AVPacket*& p : *packets) av_packet_free(&p);
    packets->clear();
}

void FreeDecoding(MovieHandle* m) {
    AudioReleaseBuffer(m->audioBuffer);
    m->audioBuffer = 0;
    swr_free(&m->resampler);
    av_channel_layout_uninit(&m->resamplerLayout);
    av_frame_free(&m->soundFrame);
    FreePackets(&m->soundPackets);
    avcodec_free_context(&m->audio);
    FreePackets(&m->undecided);
    FreePackets(&m->videoPackets);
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

// A movie held for its first picture that cannot get one (none could be decoded before the
// end, or the read-ahead is full before one comes) has nothing to wait for: it starts unseen,
// its sound plays and its end comes.
void StartUnseen(MovieHandle* m) {
    std::lock_guard<std::mutex> g(m->lock);
    if (!WantsFirstPicture(m)) return;
    m->awaitingShown = false;
    StartClock(m);
}

// ---- time stamps --------------------------------------------------------------------------------

// The movie time of a time stamp of the stream; ts must not be AV_NOPTS_VALUE. Bounded to
// about 30 years either way, so that a damaged stamp still converts to a frame count.
double MovieTime(const MovieHandle* m, int stream, int64_t ts) {
    const double t = static_cast<double>(ts) * av_q2d(m->format->streams[stream]->time_base) - m->startSeconds;
    return std::clamp(t, -1e9, 1e9);
}

bool PastStatedLength(const MovieHandle* m, double t) {
    return m->statedSeconds >= 0 && t > m->statedSeconds + MOVIE_STATED_SLACK;
}

// Whether a time at movie time t lies out of the stamps' reach: further ahead of every trusted
// stamp read so far than a file's streams ever run apart, or past the length the file states.
// Packets are judged as they are read (JudgeStamp); this holds what is decoded from them to the
// same reach.
bool StampOutOfReach(const MovieHandle* m, double t) {
    return t > m->readSeconds + MOVIE_STAMP_REACH || PastStatedLength(m, t);
}

// A packet's stamp (its presentation stamp, else its decoding one), or AV_NOPTS_VALUE.
int64_t PacketStamp(const AVPacket* p) { return p->pts != AV_NOPTS_VALUE ? p->pts : p->dts; }

// Takes a damaged packet's stamps away: what is decoded from it follows what came before.
void ForgetStamp(AVPacket* p) { p->pts = p->dts = AV_NOPTS_VALUE; }

// Hands a packet read from the file to its queue (the packet is moved); a packet of neither
// stream is dropped.
void QueuePacket(MovieHandle* m, AVPacket* packet) {
    std::deque<AVPacket*>* queue = packet->stream_index == m->videoStream ? &m->videoPackets
                                   : packet->stream_index == m->audioStream && m->audioBuffer != 0 ? &m->soundPackets
                                                                                                   : nullptr;
    AVPacket* queued = queue != nullptr ? av_packet_alloc() : nullptr;
    if (queued == nullptr) return;
    av_packet_move_ref(queued, packet);
    m->queuedBytes += queued->size;
    queue->push_back(queued);
}

// Settles the far stamp of the undecided packets: a real gap (the stamps read so far now reach
// it) or damage (the packet loses its stamp); then they go to their queues in the order read.
void DecideUndecided(MovieHandle* m, bool realGap) {
    if (m->undecided.empty()) return;
    if (realGap) {
        m->readSeconds = std::max(m->readSeconds, m->undecidedAt);
    } else {
        ForgetStamp(m->undecided.front());
    }
    for (AVPacket*& p : m->undecided) {
        m->queuedBytes -= p->size;
        QueuePacket(m, p);
        av_packet_free(&p);
    }
    m->undecided.clear();
}

// Judges the stamp of a packet of either stream as it is read, before anything of it is
// decoded, and queues it (or holds it undecided; the packet is moved either way).
// - A stamp past the stated length is damaged.
// - A stamp at most MOVIE_STAMP_REACH past the latest trusted one is trusted.
// - A stamp further ahead is a jump: a slide show's next slide, a title held over silence, or
//   one damaged stamp. The packets after it decide. One that falls back within the old reach
//   (or lies more than MOVIE_STAMP_REACH before the jump) shows the jump was damage. One of
//   the other stream that lies beyond the old reach, and one of the same stream at least
//   GAP_CONFIRM past the jump, go on from it: a real gap. Packets of the same stream closer
//   after it decide nothing, as a demuxer derives the stamps of the frames that share a
//   damaged packet's header from its stamp. A jump that nothing decides before the file ends
//   is a real gap only when the file states a length (which it lies within); one followed by
//   MAX_UNDECIDED_PACKETS packets that decide nothing is damage.
void JudgeStamp(MovieHandle* m, AVPacket* packet) {
    const int64_t ts = PacketStamp(packet);
    const double t = ts != AV_NOPTS_VALUE ? MovieTime(m, packet->stream_index, ts) : 0.0;
    bool far = false;
    if (ts != AV_NOPTS_VALUE && PastStatedLength(m, t)) {
        ForgetStamp(packet);
    } else if (ts != AV_NOPTS_VALUE) {
        if (!m->undecided.empty()) {
            if (t <= m->readSeconds + MOVIE_STAMP_REACH || t < m->undecidedAt - MOVIE_STAMP_REACH) {
                DecideUndecided(m, false);
            } else if (packet->stream_index != m->undecidedStream || t >= m->undecidedAt + GAP_CONFIRM) {
                DecideUndecided(m, true);
            }
        }
        if (m->undecided.empty()) {
            far = t > m->readSeconds + MOVIE_STAMP_REACH;
            if (far) {
                m->undecidedAt = t;
                m->undecidedStream = packet->stream_index;
            } else {
                m->readSeconds = std::max(m->readSeconds, t);
            }
        }
    }
    if (!far && m->undecided.empty()) {
        QueuePacket(m, packet);
        return;
    }
    AVPacket* held = av_packet_alloc();
    if (held == nullptr) return;
    av_packet_move_ref(held, packet);
    m->queuedBytes += held->size;
    m->undecided.push_back(held);
    if (m->undecided.size() > MAX_UNDECIDED_PACKETS) DecideUndecided(m, false);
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
// the ring after; while the movie is stopped, until it plays again or wants its first picture
// (a movie held for that picture does not come here while it wants one: it reads on to it).
// false when the movie is closing. An unpaced decoding never waits.
bool Idle(MovieHandle* m, double t) {
    std::unique_lock<std::mutex> g(m->lock);
    if (m->quit || m->unpaced) return !m->quit;
    if (!m->playing) {
        m->wake.wait(g, [m] { return m->quit || m->playing || WantsFirstPicture(m); });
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

// Times a picture just decoded by its stamp; one without a stamp, or with one out of reach, is
// due at once (so right after the picture before it).
void TimePicture(MovieHandle* m) {
    const int64_t ts = m->picture->best_effort_timestamp;
    const double t = ts == AV_NOPTS_VALUE ? 0.0 : MovieTime(m, m->videoStream, ts);
    m->pictureAt = StampOutOfReach(m, t) ? 0.0 : t;
}

// When the picture about to be shown has had its time: at the end of its duration, when that
// lies within the stamps' reach or within the stated length; else at once. Only the last
// picture's counts: the movie's end waits for it.
double PictureEnd(const MovieHandle* m, double shownAt) {
    const double duration =
        static_cast<double>(m->picture->pkt_duration) * av_q2d(m->format->streams[m->videoStream]->time_base);
    if (!(duration > 0)) return shownAt;
    const double end = shownAt + duration;
    const bool stated = m->statedSeconds >= 0 && end <= m->statedSeconds + MOVIE_STATED_SLACK;
    return stated || !StampOutOfReach(m, end) ? end : shownAt;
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
        double now = 0;
        if (!m->unpaced) {
            std::lock_guard<std::mutex> g(m->lock);
            // A movie held for its first picture shows that one whatever its stamp (a file
            // whose sound starts first stamps it after 0), and nothing after it.
            if (!WantsFirstPicture(m) && (!m->playing || ClockSeconds(m) < PictureTime(m))) return;
            now = ClockSeconds(m);
        }
        m->picturesEndAt = PictureEnd(m, std::max(now, PictureTime(m)));
        ShowFrame(m, m->picture);
        av_frame_unref(m->picture);
        m->hasPicture = false;
    }
}

// Whether the pictures are over: the decoder has given its last one, or the file ended
// without one.
bool PicturesDone(const MovieHandle* m) {
    return m->videoDone || (m->streamEnded && !m->hasPicture && m->videoPackets.empty());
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

// Where a piece of sound belongs, as a movie frame: at its stamp, or right after the previous
// piece when it has none or one out of reach (or when the stamp lies within JOIN_FRAMES of
// that); -1 when that place too is out of reach.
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

void DropSoundFrame(MovieHandle* m) {
    av_frame_unref(m->soundFrame);
    m->soundInHand = false;
}

// Converts and places the next piece of the frame in hand (at most MOVIE_SOUND_PIECE of it):
// the first at the frame's stamp, each later one right after the one before. false when the
// piece has to wait for the clock to make room for it; a piece out of the stamps' reach drops
// the rest of the frame.
bool PlaceNextPiece(MovieHandle* m) {
    const AVFrame* f = m->soundFrame;
    if (f->nb_samples <= m->soundUsed || !FitResampler(m, f)) {
        DropSoundFrame(m);
        return true;
    }
    const int64_t at = SoundPlace(m, m->soundUsed == 0 ? f->best_effort_timestamp : AV_NOPTS_VALUE);
    const int64_t fits = std::max<int64_t>(1, MAX_PIECE_FRAMES * f->sample_rate / AUDIO_OUTPUT_RATE);
    const int samples = static_cast<int>(std::min<int64_t>(f->nb_samples - m->soundUsed, fits));
    const int capacity = at < 0 ? 0 : swr_get_out_samples(m->resampler, samples);
    if (capacity <= 0) {
        DropSoundFrame(m);
        return true;
    }
    if (!m->unpaced && static_cast<double>(at + capacity) / RATE - SOUND_MAX_AHEAD > ClockNow(m)) return false;
    // The planes from the first sample of the piece on: one per channel for a planar format,
    // else one with the channels interleaved.
    const AVSampleFormat format = static_cast<AVSampleFormat>(f->format);
    const int channels = f->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int64_t offset = int64_t{m->soundUsed} * av_get_bytes_per_sample(format) * (planar ? 1 : channels);
    m->pieceInput.resize(planar ? static_cast<size_t>(channels) : 1);
    for (size_t c = 0; c < m->pieceInput.size(); c++) m->pieceInput[c] = f->extended_data[c] + offset;
    m->converted.resize(static_cast<size_t>(capacity) * 4);
    uint8_t* out = m->converted.data();
    const int frames = swr_convert(m->resampler, &out, capacity, m->pieceInput.data(), samples);
    m->soundUsed += samples;
    if (m->soundUsed >= f->nb_samples) DropSoundFrame(m);
    if (frames <= 0) return true;
    m->nextSoundAt = at + frames;
    PlaceSound(m, at, frames, out);
    return true;
}

// Places the sound whose time has come: the pieces of the frame in hand, then the frames
// decoded from the queued packets, until a piece waits for room or nothing is left to decode.
void PlaceDueSound(MovieHandle* m) {
    if (m->audioBuffer == 0) return;
    for (;;) {
        if (m->soundInHand) {
            if (!PlaceNextPiece(m)) return;
            continue;
        }
        const int r = avcodec_receive_frame(m->audio, m->soundFrame);
        if (r == 0) {
            m->soundInHand = true;
            m->soundUsed = 0;
            continue;
        }
        if (r == AVERROR_EOF || m->soundPackets.empty()) return;
        // A damaged packet is skipped; the decoder goes on with the next one.
        AVPacket* p = m->soundPackets.front();
        m->soundPackets.pop_front();
        if (p != nullptr) m->queuedBytes -= p->size;
        avcodec_send_packet(m->audio, p);
        av_packet_free(&p);
    }
}

// Whether the sound is over: nothing of it is left to read, decode or place.
bool SoundDone(const MovieHandle* m) {
    return m->audioBuffer == 0 || (m->streamEnded && m->soundPackets.empty() && !m->soundInHand);
}

// After the last picture and the last piece: lets the placed sound play out, wiping the ring as
// it goes, then stops the ring for good. A cursor that stands still once the clock is past the
// sound's end (no device pulls the mix) does not hold the end back.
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

bool ReadAheadFull(const MovieHandle* m) {
    return m->videoPackets.size() + m->soundPackets.size() + m->undecided.size() >= MAX_QUEUED_PACKETS ||
           m->queuedBytes >= MAX_QUEUED_BYTES;
}

// Whether to read the next packet now: the pictures need one, a far stamp waits for the packet
// that decides it, or the sound has nothing left to place and is less than SOUND_LEAD ahead of
// the clock; never beyond the read-ahead's bound.
bool WantPacket(MovieHandle* m) {
    if (m->streamEnded || ReadAheadFull(m)) return false;
    if ((!m->hasPicture && m->videoPackets.empty()) || !m->undecided.empty()) return true;
    if (m->audioBuffer == 0 || !m->soundPackets.empty() || m->soundInHand) return false;
    return static_cast<double>(std::max(m->soundPlacedTo, m->nextSoundAt)) / RATE < ClockNow(m) + SOUND_LEAD;
}

// Reads one packet into its queue, its stamp judged on the way; at the end of the file the
// last far stamp is settled and the queues get their end marks.
void ReadPacket(MovieHandle* m, AVPacket* packet) {
    if (av_read_frame(m->format, packet) < 0) {
        m->streamEnded = true;
        DecideUndecided(m, m->statedSeconds >= 0);
        m->videoPackets.push_back(nullptr);
        if (m->audioBuffer != 0) m->soundPackets.push_back(nullptr);
        return;
    }
    if (packet->stream_index == m->videoStream || packet->stream_index == m->audioStream) JudgeStamp(m, packet);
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
            PlaceDueSound(m);
            if (WantPacket(m)) {
                ReadPacket(m, packet);
                continue;
            }
            // A first picture that will never come, or that the read-ahead cannot reach.
            if (PicturesDone(m) || ReadAheadFull(m)) StartUnseen(m);
            if (PicturesDone(m) && SoundDone(m) && (m->unpaced || ClockNow(m) >= m->picturesEndAt)) {
                EndSound(m);
                std::lock_guard<std::mutex> g(m->lock);
                ended = !m->quit;
                break;
            }
            // Wakes for the next picture, the end of the last one's time, and at least every
            // SERVICE_SECONDS for the ring and the sound waiting for room in it.
            const double now = ClockNow(m);
            double next = now + SERVICE_SECONDS;
            if (m->hasPicture) next = std::min(next, PictureTime(m));
            if (PicturesDone(m) && m->picturesEndAt > now) next = std::min(next, m->picturesEndAt);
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
