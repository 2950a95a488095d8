/* An ALSA capture device for tests that overruns: it delivers a 1 kHz tone at real-time pace,
 * and 300 ms after it is first started it reports an overrun once, as a card does whose buffer
 * ran full. Loaded by ALSA as the PCM type "vantor_overrun" (see AlsaTestConfig). */

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

/* Nothing is produced ahead of demand. ALSA's ioplug layer polls a timerfd that start arms to tick
   once per period and stop disarms. It asks pointer for the hardware position, which comes from
   the time since start and not from frames delivered. It calls transfer to fill the interleaved
   buffer with the sine. The single overrun is pointer's -EPIPE; the flag that limits it survives
   stop and start, while the clock behind the position does not. */
typedef struct {
    snd_pcm_ioplug_t io;
    struct timespec started; /* of the current run */
    /* Never reset, so the tone's phase runs on across calls and restarts without a jump. */
    snd_pcm_uframes_t made;  /* frames of the tone made, for its phase */
    /* Set by the first position query at or after 0.3 s of a run and never cleared, so an opened
       device overruns at most once. */
    int overrun_done;
} vantor_overrun_t;

static double seconds_since(const struct timespec* then) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - then->tv_sec) + (double)(now.tv_nsec - then->tv_nsec) / 1e9;
}

static int overrun_start(snd_pcm_ioplug_t* io) {
    vantor_overrun_t* self = io->private_data;
    clock_gettime(CLOCK_MONOTONIC, &self->started);
    /* One period in nanoseconds: 1024 frames at 48000 Hz give 21,333,333 ns, so poll wakes about
       every 21.3 ms. */
    const long period_ns = (long)(1e9 * (double)io->period_size / io->rate);
    /* The same value is the first expiry and the interval, so ticks keep a steady period pace from
       the start. */
    const struct itimerspec every = {{period_ns / 1000000000, period_ns % 1000000000},
                                     {period_ns / 1000000000, period_ns % 1000000000}};
    return timerfd_settime(io->poll_fd, 0, &every, NULL) == 0 ? 0 : -errno;
}

static int overrun_stop(snd_pcm_ioplug_t* io) {
    /* An all-zero it_value disarms the timer, so poll stays quiet until the next start. */
    const struct itimerspec never = {{0, 0}, {0, 0}};
    return timerfd_settime(io->poll_fd, 0, &never, NULL) == 0 ? 0 : -errno;
}

static snd_pcm_sframes_t overrun_pointer(snd_pcm_ioplug_t* io) {
    vantor_overrun_t* self = io->private_data;
    const double ran = seconds_since(&self->started);
    /* -EPIPE is how an ioplug pointer reports an xrun to ALSA. */
    if (!self->overrun_done && ran >= 0.3) {
        self->overrun_done = 1;
        return -EPIPE;
    }
    /* Elapsed time in frames, wrapped to the ring: 0.25 s at 48000 Hz is 12000 frames, and with a
       4096-frame buffer 12000 % 4096 = 3808. */
    return (snd_pcm_sframes_t)((snd_pcm_uframes_t)(ran * io->rate) % io->buffer_size);
}

static snd_pcm_sframes_t overrun_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                          snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    vantor_overrun_t* self = io->private_data;
    /* first and step are in bits, hence the division by 8; the one interleaved area holds all
       channels, so consecutive writes fill frame after frame. */
    int16_t* out = (int16_t*)((char*)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8);
    for (snd_pcm_uframes_t f = 0; f < size; ++f, ++self->made) {
        /* The phase comes from made, so the sine continues exactly where the previous call left
           off. */
        const int16_t v = (int16_t)(8000 * sin(2 * M_PI * 1000.0 * (double)self->made / io->rate));
        for (unsigned c = 0; c < io->channels; ++c)
            *out++ = v;
    }
    /* Every requested frame is made, so a read never comes up short. */
    return (snd_pcm_sframes_t)size;
}

static int overrun_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                                unsigned short* revents) {
    (void)nfds;
    uint64_t ticks;
    /* Reading the 8-byte expiry count clears the timerfd's readiness; EAGAIN only means no tick
       since the last read. */
    if (read(io->poll_fd, &ticks, sizeof ticks) < 0 && errno != EAGAIN)
        return -errno;
    *revents = pfd[0].revents & POLLIN;
    return 0;
}

static int overrun_close(snd_pcm_ioplug_t* io) {
    /* private_data is the struct that embeds io, so io is freed with it and must not be used
       afterwards. */
    close(io->poll_fd);
    free(io->private_data);
    return 0;
}

static const snd_pcm_ioplug_callback_t overrun_callbacks = {
    .start = overrun_start,
    .stop = overrun_stop,
    .pointer = overrun_pointer,
    .transfer = overrun_transfer,
    .close = overrun_close,
    .poll_revents = overrun_poll_revents,
};

SND_PCM_PLUGIN_DEFINE_FUNC(vantor_overrun) {
    (void)root;
    (void)conf;
    /* Only capture is offered; opening for playback fails with -EINVAL. */
    if (stream != SND_PCM_STREAM_CAPTURE)
        return -EINVAL;
    vantor_overrun_t* self = calloc(1, sizeof *self);
    if (!self)
        return -ENOMEM;
    self->io.version = SND_PCM_IOPLUG_VERSION;
    self->io.name = "Vantor overrun test device";
    self->io.callback = &overrun_callbacks;
    self->io.private_data = self;
    /* Nonblocking, so the read in overrun_poll_revents never waits. */
    self->io.poll_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    self->io.poll_events = POLLIN;
    if (self->io.poll_fd < 0) {
        free(self);
        return -errno;
    }
    int err = snd_pcm_ioplug_create(&self->io, name, stream, mode);
    if (err < 0) {
        close(self->io.poll_fd);
        free(self);
        return err;
    }
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int format[] = {SND_PCM_FORMAT_S16_LE};
    /* These limits match what transfer writes: interleaved signed 16-bit frames of one or two
       channels. */
    if ((err = snd_pcm_ioplug_set_param_list(&self->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&self->io, SND_PCM_IOPLUG_HW_FORMAT, 1, format)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&self->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&self->io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000)) <
            0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&self->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256,
                                               1 << 16)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&self->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
        /* Deleting closes the PCM and so reaches overrun_close, which closes the timerfd and frees
           self; freeing here too would free twice. */
        snd_pcm_ioplug_delete(&self->io);
        return err;
    }
    *pcmp = self->io.pcm;
    return 0;
}

/* Exports the open function under the name ALSA looks up for the pcm type vantor_overrun. */
SND_PCM_PLUGIN_SYMBOL(vantor_overrun);
