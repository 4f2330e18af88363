/* The SIP engine library: one user agent that registers an account, places and takes voice
 * calls and reports what happens as numbered messages.
 *
 * Texts are UTF-8. Every function may be called from any thread; the engine works on a
 * thread of its own, so no function waits for the network. Events are handed to the post
 * function given to sip_init, from the engine thread, in the order they happen; the post
 * function must only queue them (the way a window message is posted) and return.
 */
#ifndef SIPSTACK_SIPSTACK_H
#define SIPSTACK_SIPSTACK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIPSTACK_API __attribute__((visibility("default")))

/* Event messages and their parameters. */
enum {
    SIP_MSG_INCOMING = 0x4C8,    /* lparam = call id */
    SIP_MSG_ANSWERED = 0x4C9,    /* lparam = call id */
    SIP_MSG_PROCEEDING = 0x4CA,  /* lparam = call id */
    SIP_MSG_RINGING = 0x4CB,     /* lparam = call id */
    SIP_MSG_CALL_FAILED = 0x4CC, /* wparam = SIP status code, lparam = call id */
    SIP_MSG_CALL_ENDED = 0x4CD,  /* lparam = call id */
    SIP_MSG_REGISTERED = 0x4CE,  /* no parameters */
    SIP_MSG_REG_FAILED =
        0x4CF,                    /* wparam = SIP status code, 0 when the server never answered,
                                     SIP_STATUS_UNTRUSTED_SERVER when its certificate did not verify */
    SIP_MSG_SOUND_MISSING = 0x4D0 /* wparam = the roles (SIP_SOUND_*) whose chosen device is not
                                     there, for a choice made before the engine knew its devices */
};

/* The status of SIP_MSG_REG_FAILED for a TLS server whose certificate does not chain to a
 * trusted authority or does not name the server's host, and of SIP_MSG_CALL_FAILED for a
 * call over TLS that the far end would not take encrypted (488 Not Acceptable Here). */
enum { SIP_STATUS_UNTRUSTED_SERVER = -1, SIP_STATUS_NOT_ENCRYPTED = -2 };

/* Values of sip_get_call_encryption. */
enum { SIP_MEDIA_PLAIN = 0, SIP_MEDIA_SRTP = 1 };

/* Values of sip_get_call_state and sip_get_call_dir. */
enum { SIP_STATE_IDLE = 0, SIP_STATE_SETTING_UP = 1, SIP_STATE_CONNECTED = 2 };
enum { SIP_DIR_NONE = 0, SIP_DIR_OUTGOING = 1, SIP_DIR_INCOMING = 2 };

/* Values of the mode argument of sip_send_dtmf. */
enum { SIP_DTMF_RTP_EVENT = 0, SIP_DTMF_SIP_INFO = 1 };

typedef void (*sip_post_fn)(void* window, unsigned int message, intptr_t wparam, intptr_t lparam);

/* Starts the engine and returns at once; the user agent starts on the engine thread and
 * calls made meanwhile are queued in order. window is handed back with every event.
 * local_port is the local SIP UDP port, 0 for one the system chooses; reserved is not
 * used. The engine carries one call at a time: an incoming call while a call is up is
 * refused with 486 Busy Here and the call in progress goes on untouched.
 * Behind NAT: TALVORO_STUN_SERVER ("host:port", else the build's default) turns on STUN and
 * ICE, and TALVORO_TURN_SERVER, TALVORO_TURN_USER and TALVORO_TURN_PASSWORD a TURN relay,
 * as the environment holds them at this call.
 * Returns 0, or -1 when the engine is already running or post is NULL. */
SIPSTACK_API int sip_init(sip_post_fn post, void* window, const char* user_agent, int local_port,
                          int reserved);

/* Names a PEM file of certificate authorities trusted for TLS servers besides the system's;
 * "" or NULL for the system's alone. Takes effect at the next sip_register or sip_call. */
SIPSTACK_API void sip_set_ca_file(const char* path);

/* A folder of the user's own where the engine keeps the certificate it would answer a
 * DTLS-SRTP offer with: made owner-only if missing, the certificate made there the first
 * time a call needs it and read back in later sessions. Without one the engine makes it
 * anew in each session, and the session's first incoming call waits for that (an RSA key:
 * up to a second or two) before it rings. "" or NULL for none. */
SIPSTACK_API void sip_set_key_folder(const char* path);

/* Registers user at server with digest authentication for expires seconds. server is "host"
 * or "host:port" (UDP), optionally followed by ";transport=udp|tcp|tls", or a "sip:" or
 * "sips:" URI of that form ("sips:" is TLS). A name without a port is looked up as the SRV
 * service of its transport (_sip._udp, _sip._tcp, _sips._tcp), else on port 5060 (TLS 5061);
 * registration, calls and the watch of the line all use that target. Only that
 * transport is used: a TLS server must present a certificate that chains to a trusted
 * authority and names its host, and its calls must be SRTP; over UDP and TCP SRTP is
 * offered, and plain RTP and a far end's DTLS-SRTP accepted. Reports SIP_MSG_REGISTERED or
 * SIP_MSG_REG_FAILED once per attempt. Calling it again starts a new attempt at once (for the
 * same account, its binding is refreshed). The engine then watches the line: when the link towards
 * the server is lost, or the server stops answering both its requests and a refresh of the
 * registration, a registered account reports SIP_MSG_REG_FAILED (status 0); when it answers again,
 * the account registers again at once and reports the outcome. */
SIPSTACK_API void sip_register(const char* user, const char* password, const char* server,
                               int expires);

/* Unregisters the engine's account; account is its index, the engine holds one (0). */
SIPSTACK_API void sip_unregister(int account);

/* Calls number at server (in sip_register's form) as user. Returns the new call id (>= 0) at
 * once, or -1 when no call can be started (engine not running, number or server not usable, a
 * call already up). A call that the user agent cannot start after all reports SIP_MSG_CALL_FAILED
 * with status 0. A refused call reports its SIP status, except that a callee who cannot be
 * reached (404, 480) is reported as 420, "not online". */
SIPSTACK_API int sip_call(const char* user, const char* number, const char* server);

SIPSTACK_API void sip_answer(int call_id);

/* Declines an incoming call that is still ringing (603 Decline) and ends any other, an
 * answered one included; -1 for the current call. */
SIPSTACK_API void sip_reject(int call_id);

/* Ends a call in any state; -1 ends the current call; an id the engine does not know
 * does nothing. */
SIPSTACK_API void sip_terminate(int call_id);

/* Sends one DTMF digit ('0'-'9', '*', '#', 'A'-'D') on call_id, -1 for the current call.
 * mode is SIP_DTMF_RTP_EVENT (RFC 4733) or SIP_DTMF_SIP_INFO. Digits sent faster than
 * spacing_ms apart are queued and go out spacing_ms apart (at least the engine's own
 * 100 ms event length). */
SIPSTACK_API void sip_send_dtmf(int digit, int call_id, int mode, int spacing_ms);

/* The far end of the latest incoming call as its number followed by its address,
 * "13800138000<sip:13800138000@host>"; a display name is left out. "" before the first
 * incoming call.
 * The text stays valid on the calling thread until its next sip_get_caller. */
SIPSTACK_API const char* sip_get_caller(void);

/* Direction (SIP_DIR_*), state (SIP_STATE_*) and whole seconds connected of the current
 * call: the latest call that has not ended. */
SIPSTACK_API int sip_get_call_dir(void);
SIPSTACK_API int sip_get_call_state(void);
SIPSTACK_API int sip_get_connect_duration(void);
/* SIP_MEDIA_SRTP while the current call's audio is encrypted with keys no one on the path
 * could read: SDES-SRTP over TLS, or DTLS-SRTP; else SIP_MEDIA_PLAIN, SRTP over UDP or TCP
 * included. */
SIPSTACK_API int sip_get_call_encryption(void);

/* Sound devices and call sounds. A device is named as sip_get_sound_devices lists it; NULL
 * or "" is the system's default device (ALSA's "default"; with TALVORO_SOUND_DRIVER set,
 * e.g. to "PulseAudio", the first device of that driver, for measuring its cost). */

/* Roles of a sound device, as bits of the result of sip_set_sound_devices. */
enum { SIP_SOUND_MICROPHONE = 1, SIP_SOUND_SPEAKER = 2, SIP_SOUND_RINGER = 4 };

/* The devices the engine can use, one a line: "in\tNAME" (records), "out\tNAME" (plays) or
 * "inout\tNAME"; "" until the user agent has started. The text stays valid on the calling
 * thread until its next call. */
SIPSTACK_API const char* sip_get_sound_devices(void);

/* Chooses the microphone, the speaker (call audio) and the ringer (ring, ringback and busy
 * tone) for this and later calls. A device that is not there, or goes away during a call,
 * is replaced by the default until it is back, without ending the call. Returns the roles
 * (SIP_SOUND_*) whose chosen device is not there now; before the user agent has started
 * they come with SIP_MSG_SOUND_MISSING instead. */
SIPSTACK_API int sip_set_sound_devices(const char* microphone, const char* speaker,
                                       const char* ringer);

/* Wave files (16-bit PCM) played on the ringer: ring repeats while a call rings in,
 * ringback while the far end rings without sending early media, busy once when a call is
 * refused busy. NULL or "" plays nothing for that event. */
SIPSTACK_API void sip_set_call_sounds(const char* ring, const char* ringback, const char* busy);

/* Speaker and microphone volume, 0-65535, for the devices chosen by name: the call audio,
 * and the call sounds on a chosen ringer. The default device follows the system mixer and
 * is left alone. */
SIPSTACK_API void sip_set_sound_volume(int speaker, int microphone);

/* Ends every call, unregisters, stops the engine thread and waits for it: within 2 s, what
 * the network has not answered by then is not waited for. No event is posted once it
 * returns; sip_init may start the engine again.
 * Not to be called from the post function. */
SIPSTACK_API void sip_quit(void);

#ifdef __cplusplus
}
#endif

#endif
