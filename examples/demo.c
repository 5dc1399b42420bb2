/*
 * The library in a few seconds, on loopback.
 *
 * A registrar and an indoor unit, each an instance of the library, register
 * through a challenge, and the registrar has the indoor unit arm its alarm.
 * Then two scripted devices, a door station and a second indoor unit, speak
 * the wire protocol on plain sockets of this program: they register, make a
 * call through the registrar, open the door while they talk, hang up and
 * unregister. The registrar's host sees and passes every message.
 *
 * C99, against <qds/QDApi.h> and the shared library alone. Every step waits
 * at most a few seconds; the program exits with 1 at the first step that
 * fails or times out, and with 0 when all have passed.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200112L
#endif

#include <qds/QDApi.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
/* The code below uses these names on both platforms, so a change to how it locks, sleeps or closes
   a socket has to be made in both branches. */
typedef SOCKET demo_socket;
typedef CRITICAL_SECTION demo_lock;
#define lock_init(l) InitializeCriticalSection(l)
#define lock_take(l) EnterCriticalSection(l)
#define lock_give(l) LeaveCriticalSection(l)
#define close_socket closesocket
static void sleep_ms(unsigned ms) {
    Sleep(ms);
}
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
typedef int demo_socket;
typedef pthread_mutex_t demo_lock;
#define lock_init(l) pthread_mutex_init(l, NULL)
#define lock_take(l) pthread_mutex_lock(l)
#define lock_give(l) pthread_mutex_unlock(l)
#define close_socket close
/* Whole seconds and the rest are split because tv_nsec must stay below one billion: 1500 ms
   becomes 1 s and 500000000 ns, and the 5 ms of wait_for become 0 s and 5000000 ns. */
static void sleep_ms(unsigned ms) {
    struct timespec pause;
    pause.tv_sec = ms / 1000;
    pause.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&pause, NULL);
}
#endif

/* wait_for counts its naps up to this, and device_expect divides it by 1000 for whole seconds of
   select, so a value below 1000 would leave select no time to wait. */
#define STEP_MS 5000 /* the longest any step may take */

/* ---- What the two hosts have seen ------------------------------------- */

enum {
    /* Each mark is a bit of its own in demo.seen, so several can stand at once and wait_for can
       clear one without touching the others. */
    SEEN_CHALLENGED = 1 << 0,     /* the indoor unit was challenged */
    SEEN_DIGEST = 1 << 1,         /* the registrar accepted its digest */
    SEEN_REGISTERED = 1 << 2,     /* the indoor unit heard it is registered */
    SEEN_ACCEPTED = 1 << 3,       /* the registrar has a connection for the last device it accepted */
    SEEN_ARM_REQUEST = 1 << 4,    /* the indoor unit's host answered the arming request */
    SEEN_ARM_ANSWER = 1 << 5,     /* the registrar's host has the answer */
    SEEN_UNREGISTERED = 1 << 6,   /* the indoor unit's unregistration was answered */
    SEEN_UNREGISTER_REQ = 1 << 7, /* the registrar heard a device unregister */
    SEEN_CALL = 1 << 8,           /* the registrar passed a call message */
    SEEN_UNLOCK = 1 << 9,         /* the registrar passed an unlock message */
    /* No step waits for this bit, so wait_for never clears it: once set, every later wait fails
       too. Bit 30 is the highest that still fits a signed int as a positive value. */
    SEEN_FAILURE = 1 << 30        /* something went wrong on a library thread */
};

/* The callbacks write here on library threads while the main thread reads, so after lock_init each
   access goes through the lock. The marks are flags and not counters: two events of the same kind
   before one wait leave a single mark, which is why the steps run strictly one after the other. */
static struct {
    demo_lock lock;
    unsigned seen;
    uint32_t lastAccepted; /* the registrar's connection to the device it accepted last */
    uint32_t indoorConn;   /* the registrar's connection to the indoor unit */
    uint32_t armSeq;       /* the registrar's arming request */
    uint32_t lastCallKind; /* of the last call message passed */
    uint32_t lastUnlockKind;
} demo;

/* Flushing after each line keeps the progress visible when stdout is a pipe or a file, where it
   would otherwise sit in a buffer. Callers release demo.lock before they print. */
static void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

/* Setting a bit is a read and a write, so two threads without the lock could lose a mark. A caller
   must not hold demo.lock already, since the mutex is not recursive on POSIX; code that holds it
   sets demo.seen directly. */
static void mark(unsigned what) {
    lock_take(&demo.lock);
    demo.seen |= what;
    lock_give(&demo.lock);
}

/* Waits for one of the marks, then clears it; fails on a failure mark. */
static int wait_for(unsigned what, const char* step) {
    int waited;
    /* With 5 ms naps this makes at most 1000 rounds. Only the naps are counted, so the real wait
       is a little longer than STEP_MS. */
    for (waited = 0; waited < STEP_MS; waited += 5) {
        unsigned seen;
        lock_take(&demo.lock);
        seen = demo.seen;
        /* Reading and clearing happen under one hold of the lock, so a mark set in between cannot
           be lost. Clearing matters because marks are reused: the call waits for SEEN_CALL five
           times, and each wait needs a new event. */
        demo.seen &= ~what;
        lock_give(&demo.lock);
        /* Failure is tested first, so it wins even when the awaited mark has arrived as well. */
        if (seen & SEEN_FAILURE) break;
        if (seen & what) return 1;
        sleep_ms(5);
    }
    say("demo: FAILED: %s", step);
    return 0;
}

/* Only the low byte of the role is compared; a value that matches neither role gets the neutral
   word. */
static const char* role_name(uint32_t role) {
    switch (role & 0xFFu) {
        case QD_ROLE_QDH:
            return "indoor unit";
        case QD_ROLE_QDO:
            return "door station";
        default:
            return "device";
    }
}

/* What the registrar knows of the indoor unit: its password, and so the
 * digest that answers the challenge (MD5 of password and challenge, each
 * padded to 16 bytes, in hexadecimal). */
#define INDOOR_PASSWORD "flat-12-secret"
/* EXPECTED_DIGEST is a fixed string worked out from this challenge and the password, so changing
   either one needs a new digest. The comparison is by strcmp, so the upper case of the hexadecimal
   digits counts. */
#define CHALLENGE "demo-challenge-7"
#define EXPECTED_DIGEST "C26B0B4E302A85153FA865167DD6D6AC"

/* ---- The registrar's host ----------------------------------------------- */

static uint32_t registrar_register_request(uint32_t connId, QD_EventRegisterRequest* request) {
    const char* who = role_name(request->uaType);
    (void)connId;
    /* The length tells the two passes of the indoor unit apart. Its plain password has 14
       characters, so the first request falls through to the challenge below; the second carries an
       MD5 digest, 16 bytes written as 32 hexadecimal digits. A plain password of exactly 32
       characters would be taken for a digest. */
    if (strlen(request->password) == 32) {
        if (strcmp(request->password, EXPECTED_DIGEST) != 0) {
            say("registrar: the %s %s answered the challenge with a wrong digest; refused", who, request->deviceId);
            mark(SEEN_FAILURE);
            return (uint32_t)QD_RESULT_REFUSED;
        }
        say("registrar: the %s %s answered the challenge with the right digest; accepted", who, request->deviceId);
        mark(SEEN_DIGEST);
        return QD_ANSWER_ACCEPT;
    }
    /* Requests from device_register carry no password element, so they pass this test by and are
       accepted without a challenge. */
    if (request->password[0] != '\0') {
        say("registrar: the %s %s gave a plain password; challenged", who, request->deviceId);
        /* The host hands the challenge back inside the request record; the return value only says
           that there is one. */
        strcpy(request->challenge, CHALLENGE);
        return (uint32_t)QD_RESULT_CHALLENGE;
    }
    /* The scripted devices are trusted on this loopback network. */
    say("registrar: the %s %s registers; accepted", who, request->deviceId);
    return QD_ANSWER_ACCEPT;
}

/* These words serve the progress lines alone; make_call checks the numeric kind. */
static const char* call_step(uint32_t kind) {
    switch (kind) {
        case QD_CALL_INVITE:
            return "the invitation";
        case QD_CALL_ANSWERED:
            return "the answer";
        case QD_CALL_ACK:
            return "the acknowledgement";
        case QD_CALL_BYE:
            return "the bye";
        case QD_CALL_BYE_RSP:
            return "the bye's answer";
        default:
            return "a call message";
    }
}

static uint32_t registrar_events(uint32_t instanceId, uint32_t connId, uint32_t seq, QD_EventRecord* record,
                                 void* context) {
    (void)instanceId;
    (void)context;
    /* The event class decides which member of the record may be read, so each case touches only
       its own. */
    switch (record->head.eventClass) {
        case QD_EVENT_REGISTER_REQUEST:
            return registrar_register_request(connId, &record->registerRequest);
        case QD_EVENT_REGISTER_RESULT:
            /* This is the one case that leaves the switch by break, so the code after the switch
               handles failed registrations alone and may read registerResult there. */
            if (record->registerResult.result != QD_RESULT_OK) break;
            lock_take(&demo.lock);
            /* The connection and the mark are set under one hold of the lock, so a main thread
               that sees SEEN_ACCEPTED also finds the connection that belongs to it. */
            demo.lastAccepted = connId;
            demo.seen |= SEEN_ACCEPTED;
            lock_give(&demo.lock);
            return 0;
        case QD_EVENT_ALARM:
            if (record->head.kind != QD_MGS_ALARM_ARM_RSP) return 0;
            lock_take(&demo.lock);
            /* run holds the lock from before QD_AlarmArm until armSeq is filled in, so this
               comparison waits for the real number even when the answer is very quick. */
            if (seq != demo.armSeq) demo.seen |= SEEN_FAILURE;
            lock_give(&demo.lock);
            /* The count is checked before the lines below read entries 0 and 1. Two is the number
               of zones that indoor_events fills in, so the two places must change together. */
            if (record->mgsAlarmArmAnswer.answer.count != 2 ||
                record->mgsAlarmArmAnswer.answer.result != QD_RESULT_OK) {
                say("registrar: the arming request failed (result %d)", (int)record->mgsAlarmArmAnswer.answer.result);
                mark(SEEN_FAILURE);
                return 0;
            }
            say("registrar: the indoor unit armed zone %d (%s) and zone %d (%s)",
                (int)record->mgsAlarmArmAnswer.answer.channelInfo[0].channel,
                record->mgsAlarmArmAnswer.answer.channelInfo[0].desc,
                (int)record->mgsAlarmArmAnswer.answer.channelInfo[1].channel,
                record->mgsAlarmArmAnswer.answer.channelInfo[1].desc);
            mark(SEEN_ARM_ANSWER);
            return 0;
        case QD_EVENT_CALL:
            say("registrar: passes %s on (call from %s to %s)", call_step(record->head.kind),
                record->callResult.from.deviceId, record->callResult.to.deviceId);
            lock_take(&demo.lock);
            /* Only the latest kind is kept. That is enough because make_call sends one message at
               a time and reads the kind before it sends the next. */
            demo.lastCallKind = record->head.kind;
            demo.seen |= SEEN_CALL;
            lock_give(&demo.lock);
            return 0;
        case QD_EVENT_UNLOCK:
            say("registrar: passes the door unlock %s on (from %s to %s)",
                record->head.kind == QD_UNLOCK_REQ ? "request" : "answer", record->relay.from.deviceId,
                record->relay.to.deviceId);
            lock_take(&demo.lock);
            demo.lastUnlockKind = record->head.kind;
            demo.seen |= SEEN_UNLOCK;
            lock_give(&demo.lock);
            return 0;
        case QD_EVENT_UNREGISTER:
            /* Scripted devices and the library's indoor unit raise the same mark, so each
               unregistration has to be waited for before the next begins. */
            if (record->unregister.kind == QD_UNREGISTER_REQUEST) mark(SEEN_UNREGISTER_REQ);
            return 0;
        /* The parties of the demo leave by unregistering, so a connection that is lost in any
           other way ends the run. */
        case QD_EVENT_CONNECTION:
            say("registrar: lost a connection (%d)", (int)record->connection.kind);
            mark(SEEN_FAILURE);
            return 0;
        default:
            return 0;
    }
    say("registrar: a registration failed (%d)", (int)record->registerResult.result);
    mark(SEEN_FAILURE);
    return 0;
}

/* ---- The indoor unit's host --------------------------------------------- */

static uint32_t indoor_events(uint32_t instanceId, uint32_t connId, uint32_t seq, QD_EventRecord* record,
                              void* context) {
    (void)instanceId;
    (void)seq;
    (void)context;
    switch (record->head.eventClass) {
        case QD_EVENT_REGISTER_RESULT:
            /* A good run comes through here twice, first with the challenge and then with
               QD_RESULT_OK. This host only records the challenge: it computes no digest, as the
               password was already given to QD_Register. */
            if (record->registerResult.result == QD_RESULT_CHALLENGE) {
                say("indoor unit: challenged with \"%s\"; answers with the digest", record->registerResult.challenge);
                mark(SEEN_CHALLENGED);
            } else if (record->registerResult.result == QD_RESULT_OK) {
                say("indoor unit: registered (connection %u)", (unsigned)connId);
                mark(SEEN_REGISTERED);
            } else {
                say("indoor unit: the registration failed (%d)", (int)record->registerResult.result);
                mark(SEEN_FAILURE);
            }
            return 0;
        case QD_EVENT_ALARM:
            if (record->head.kind == QD_MGS_ALARM_ARM_REQ) {
                /* The answer is written over the request: read it first. */
                QD_MgsAlarmArmRsp answer;
                say("indoor unit: asked to arm in mode %d for %s", (int)record->mgsAlarmArmRequest.request.mode,
                    record->mgsAlarmArmRequest.request.destUserId);
                /* Clearing the whole answer leaves every field not set below at zero, result among
                   them, which the registrar's host compares with QD_RESULT_OK. */
                memset(&answer, 0, sizeof answer);
                answer.count = 2;
                answer.channelInfo[0].channel = 1;
                strcpy(answer.channelInfo[0].desc, "front door");
                answer.channelInfo[1].channel = 2;
                strcpy(answer.channelInfo[1].desc, "hall window");
                /* The record carries the answer back, so from here on the request can no longer be
                   read from it. */
                record->mgsAlarmArmAnswer.answer = answer;
                mark(SEEN_ARM_REQUEST);
            }
            /* This return serves every alarm event, whether or not it was the arming request
               handled above. */
            return QD_ANSWER_ACCEPT;
        case QD_EVENT_UNREGISTER:
            if (record->unregister.kind == QD_UNREGISTER_RESULT) {
                if (record->unregister.result == QD_RESULT_OK) {
                    say("indoor unit: unregistered");
                    mark(SEEN_UNREGISTERED);
                } else {
                    mark(SEEN_FAILURE);
                }
            }
            return 0;
        case QD_EVENT_CONNECTION:
            say("indoor unit: lost its registration (%d)", (int)record->connection.kind);
            mark(SEEN_FAILURE);
            return 0;
        default:
            return 0;
    }
}

/* ---- Scripted devices: the wire protocol on a plain socket --------------- */

typedef struct Device {
    /* The strings are borrowed: the device neither copies nor frees them, and main passes
       literals. */
    const char* id;
    uint8_t role;
    const char* mac;
    demo_socket socket;
    /* Zero means that no answer has come yet. device_expect stores the token of the first answer,
       device_send puts it in every later header, and each later datagram must bring the same one. */
    uint32_t token;  /* given by the registrar's answer */
    uint32_t connId; /* the registrar's connection to it */
    /* Kept in host byte order and converted by loopback; run sets it before the first send. */
    uint16_t registrarPort;
} Device;

/* The highest byte goes first whatever the machine's own order, so 0x34330801 is written as 34 33
   08 01. */
static void put_word(unsigned char* at, uint32_t value) {
    at[0] = (unsigned char)(value >> 24);
    at[1] = (unsigned char)(value >> 16);
    at[2] = (unsigned char)(value >> 8);
    at[3] = (unsigned char)value;
}

static uint32_t word_at(const unsigned char* at) {
    /* Each byte is widened to uint32_t before its shift, because a byte of 0x80 or more moved up
       by 24 would overflow a signed int. */
    return (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | (uint32_t)at[3];
}

/* Port 0 asks the system to choose a free port when the address is used in bind. */
static void loopback(struct sockaddr_in* address, uint16_t port) {
    memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
}

static int device_open(Device* device) {
    struct sockaddr_in local;
    loopback(&local, 0);
    device->socket = socket(AF_INET, SOCK_DGRAM, 0);
    /* One check covers both calls, as bind also fails when socket returned no valid descriptor. */
    return bind(device->socket, (struct sockaddr*)&local, sizeof local) == 0;
}

/* A 32-byte header, then the body. Call messages name their call in header
 * words 1 and 2. */
static int device_send(Device* device, uint32_t code, uint32_t cseq, int inCall, uint16_t status, const char* body) {
    unsigned char datagram[1400];
    struct sockaddr_in registrar;
    const size_t length = strlen(body);
    /* The buffer leaves 1368 bytes for the body; a longer one is refused before anything is
       copied. */
    if (length > sizeof datagram - 32) return 0;
    memset(datagram, 0, 32);
    datagram[0] = 0xEE;
    datagram[3] = 0x28;
    /* The length counts the body alone, without the 32 bytes of the header. */
    put_word(datagram + 4, (uint32_t)length);
    put_word(datagram + 8, code);
    /* Bytes 15 and 19 are the lowest bytes of two big-endian words, so the words at offsets 12 and
       16 read 1 and 2. Outside a call they stay zero. */
    if (inCall) {
        datagram[15] = 1;
        datagram[19] = 2;
    }
    put_word(datagram + 20, cseq);
    put_word(datagram + 24, device->token);
    datagram[28] = (unsigned char)(status >> 8);
    datagram[29] = (unsigned char)status;
    memcpy(datagram + 32, body, length);
    loopback(&registrar, device->registrarPort);
    /* A failed send returns a negative number, so comparing with the full length catches errors
       and short sends alike. */
    return sendto(device->socket, (const char*)datagram, (int)(32 + length), 0, (struct sockaddr*)&registrar,
                  sizeof registrar) == (int)(32 + length);
}

/* The next datagram must carry this code and status (and the device's
 * token once it has one). */
static int device_expect(Device* device, uint32_t code, uint16_t status, const char* step) {
    /* Nothing is skipped while waiting: a datagram that is not the expected one fails the step.
       The steps must therefore consume everything a device is sent, in the order it arrives. */
    unsigned char datagram[2048];
    fd_set readable;
    struct timeval timeout;
    long length;
    timeout.tv_sec = STEP_MS / 1000;
    timeout.tv_usec = 0;
    FD_ZERO(&readable);
    FD_SET(device->socket, &readable);
    /* Only a result of 1 means data: 0 is a timeout and a negative value an error, and both end
       the step here. */
    if (select((int)device->socket + 1, &readable, NULL, NULL, &timeout) != 1) {
        say("demo: FAILED: %s: nothing reached %s", step, device->id);
        return 0;
    }
    length = (long)recv(device->socket, (char*)datagram, sizeof datagram, 0);
    /* The length is tested first, so a datagram shorter than the header is rejected before its
       code and status are read from the buffer. */
    if (length < 32 || word_at(datagram + 8) != code || (datagram[28] << 8 | datagram[29]) != status) {
        say("demo: FAILED: %s: %s received something else", step, device->id);
        return 0;
    }
    if (device->token == 0) {
        device->token = word_at(datagram + 24);
    } else if (word_at(datagram + 24) != device->token) {
        say("demo: FAILED: %s: %s received another device's token", step, device->id);
        return 0;
    }
    return 1;
}

/* One byte for the sender, one for the receiver and two for the message: 0x34, 0x33 and 0x0801
   give 0x34330801. An answer swaps the two roles. */
static uint32_t code_of(uint8_t sender, uint8_t receiver, uint16_t message) {
    return (uint32_t)sender << 24 | (uint32_t)receiver << 16 | message;
}

static int device_register(Device* device) {
    char body[400];
    snprintf(body, sizeof body,
             "<?xml version=\"1.0\" ?><qd_msg><header/><content><ua-type>%u</ua-type><device-id>%s</device-id>"
             "<mac-address>%s</mac-address></content></qd_msg>",
             (unsigned)device->role, device->id, device->mac);
    if (!device_send(device, code_of(device->role, QD_ROLE_QDS, 0x0201), 1, 0, 0, body)) return 0;
    if (!device_expect(device, code_of(QD_ROLE_QDS, device->role, 0x0202), 200, "registration")) return 0;
    /* The device's own answer does not prove that the host has been told yet, so this wait must
       come before lastAccepted is read. Devices register one at a time; with two under way,
       lastAccepted could belong to the other. */
    if (!wait_for(SEEN_ACCEPTED, "the registrar's host heard of no new registration")) return 0;
    lock_take(&demo.lock);
    device->connId = demo.lastAccepted;
    lock_give(&demo.lock);
    say("%s: registered, session token %08X", device->id, (unsigned)device->token);
    return 1;
}

static int device_unregister(Device* device) {
    /* The body is empty, so apart from the role in the code only the token in the header says
       which device is leaving. */
    if (!device_send(device, code_of(device->role, QD_ROLE_QDS, 0x0205), 9, 0, 0, "")) return 0;
    if (!wait_for(SEEN_UNREGISTER_REQ, "the registrar heard no unregistration")) return 0;
    if (!device_expect(device, code_of(QD_ROLE_QDS, device->role, 0x0206), 200, "unregistration")) return 0;
    say("%s: unregistered", device->id);
    return 1;
}

/* ---- The call, message by message ---------------------------------------- */

#define PARTY_O1 \
    "<display-name>Gate</display-name><device-id>O1</device-id><host>127.0.0.1</host><end-type>52</end-type>"
/* These pieces are joined by the compiler as adjacent string literals, so the action passed to the
   header macros must be a literal as well. */
#define PARTY_H2 "<device-id>H2</device-id><end-type>51</end-type>"
#define DECL "<?xml version=\"1.0\" ?>"
/* The from and to parties name the caller and the called, not the sender of the message, so they
   stay the same when H2 answers or hangs up. The qd_msg element is left open: each body in kCall
   adds its content, if it has one, and the closing tag. */
#define CALL_HEADER(action)                                     \
    DECL "<qd_msg><header><method>Call</method><action>" action \
         "</action><call-id>12</call-id><cseq>7</cseq>"         \
         "<from>" PARTY_O1 "</from><to>" PARTY_H2 "</to></header>"
/* Here H2 is the from party, as it asks for the door, and O1's response keeps that order. The cseq
   of 8 matches the one make_call puts in the header for both unlock messages. */
#define UNLOCK_HEADER(action)                                            \
    DECL "<qd_msg><header><method>Control</method><action>" action       \
         "</action><cseq>8</cseq>"                                       \
         "<from><device-id>H2</device-id><end-type>51</end-type></from>" \
         "<to><device-id>O1</device-id><end-type>52</end-type></to></header>"

typedef struct CallStep {
    /* Printed as progress when the step starts, and used again as the step's name if it fails. */
    const char* what;
    int fromDoor;     /* sent by the door station, else by the indoor unit */
    uint16_t message; /* category and code */
    uint16_t status;
    const char* body;
    /* Also decides which remembered kind make_call compares, so it has to agree with the event
       class behind kind. */
    unsigned seen; /* SEEN_CALL or SEEN_UNLOCK */
    uint32_t kind; /* of the registrar's event */
} CallStep;

#define INVITE_MEDIA                                                                        \
    "<content><audio-send><ip-address>127.0.0.1</ip-address><port>7000</port></audio-send>" \
    "<video-send><port>7002</port></video-send></content>"
#define ANSWER_MEDIA "<content><audio-send><port>7100</port></audio-send></content>"
#define DOOR_OPEN "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>"

/* The rows are sent from top to bottom, each only after the one before has reached its receiver.
   The unlock pair sits between the acknowledgement and the bye, so the door opens during the call. */
static const CallStep kCall[] = {
    {"O1: calls H2", 1, 0x0801, 0, CALL_HEADER("qdo to qdh Invite request") INVITE_MEDIA "</qd_msg>", SEEN_CALL,
     QD_CALL_INVITE},
    {"H2: answers the call", 0, 0x0802, 200, CALL_HEADER("qdh to qdo Invite response") ANSWER_MEDIA "</qd_msg>",
     SEEN_CALL, QD_CALL_ANSWERED},
    {"O1: acknowledges the answer", 1, 0x0803, 0, CALL_HEADER("qdo to qdh ack") "</qd_msg>", SEEN_CALL, QD_CALL_ACK},
    {"H2: opens the door", 0, 0x0301, 0, UNLOCK_HEADER("qdh to qdo unlock request") "</qd_msg>", SEEN_UNLOCK,
     QD_UNLOCK_REQ},
    {"O1: the door is open", 1, 0x0302, 200, UNLOCK_HEADER("qdo to qdh unlock response") DOOR_OPEN "</qd_msg>",
     SEEN_UNLOCK, QD_UNLOCK_RSP},
    {"H2: hangs up", 0, 0x080A, 0, CALL_HEADER("qdh to qdo Bye request") "</qd_msg>", SEEN_CALL, QD_CALL_BYE},
    {"O1: agrees to hang up", 1, 0x080B, 0, CALL_HEADER("qdo to qdh Bye response") "</qd_msg>", SEEN_CALL,
     QD_CALL_BYE_RSP},
};

/* Each step is checked at three points: the send, the event at the registrar's host, and the
   arrival at the other party with the same code and status. */
static int make_call(Device* door, Device* indoor) {
    size_t i;
    for (i = 0; i < sizeof kCall / sizeof kCall[0]; ++i) {
        const CallStep* step = &kCall[i];
        Device* sender = step->fromDoor ? door : indoor;
        Device* receiver = step->fromDoor ? indoor : door;
        const uint32_t code = code_of(sender->role, receiver->role, step->message);
        uint32_t kind;
        say("%s", step->what);
        /* The header's cseq repeats the one in the body: 8 for the unlock pair, 7 for the call.
           The category in the high byte decides the call words, so 0x0801 and 0x080B carry them
           and 0x0301 does not. */
        if (!device_send(sender, code, step->message == 0x0301 || step->message == 0x0302 ? 8 : 7,
                         (step->message & 0xFF00) == 0x0800, step->status, step->body))
            return 0;
        if (!wait_for(step->seen, step->what)) return 0;
        /* The wait just above has consumed this step's mark, so the kind read here is the one
           stored together with it. */
        lock_take(&demo.lock);
        kind = step->seen == SEEN_CALL ? demo.lastCallKind : demo.lastUnlockKind;
        lock_give(&demo.lock);
        if (kind != step->kind) {
            say("demo: FAILED: %s: the registrar saw another kind (%u)", step->what, (unsigned)kind);
            return 0;
        }
        /* The registrar tells the unit at once that it is trying the door. */
        if (step->message == 0x0301 &&
            !device_expect(sender, code_of(receiver->role, sender->role, 0x0302), 100, "the registrar's \"trying\""))
            return 0;
        /* H2 has already consumed the "trying" by now. Left unread, it would be found first in the
           next step, where H2 expects the same code 0x0302 but with status 200 and not 100. */
        if (!device_expect(receiver, code, step->status, step->what)) return 0;
    }
    return 1;
}

/* ---- The two library instances ------------------------------------------- */

/* A loopback port free at the moment, for the registrar to listen on. */
static uint16_t free_port(void) {
    struct sockaddr_in local;
    socklen_t length = sizeof local;
    demo_socket probe = socket(AF_INET, SOCK_DGRAM, 0);
    uint16_t port = 0;
    loopback(&local, 0);
    if (bind(probe, (struct sockaddr*)&local, sizeof local) == 0 &&
        getsockname(probe, (struct sockaddr*)&local, &length) == 0)
        port = ntohs(local.sin_port);
    /* The probe has to be closed before the registrar can bind the port. A port of 0 is returned
       when the probe failed, and run then makes another attempt. */
    close_socket(probe);
    return port;
}

/* Returns what QD_CreateInstance returns, so 0 means success. run passes port 0 for the indoor
   unit, which needs no port known in advance. */
static uint32_t create_instance(QD_EventCallback callback, uint16_t port, uint32_t* id) {
    QD_LocalInfo info;
    memset(&info, 0, sizeof info);
    info.callback = callback;
    strcpy(info.localAddress, "127.0.0.1");
    info.listenPort = port;
    return QD_CreateInstance(&info, id);
}

/* The same record goes to QD_SetLocalInfo and to QD_Register, so it holds both who the unit is and
   where its registrar listens. */
static void describe_indoor_unit(QD_RegisterInfo* info, uint16_t registrarPort) {
    memset(info, 0, sizeof *info);
    info->uaType = QD_ROLE_QDH;
    strcpy(info->name, "Flat 12");
    strcpy(info->deviceId, "H1");
    strcpy(info->ipAddress, "127.0.0.1");
    strcpy(info->macAddress, "02:00:00:00:00:01");
    strcpy(info->password, INDOOR_PASSWORD);
    info->peerRole = QD_ROLE_QDS;
    strcpy(info->peerAddress, "127.0.0.1");
    info->peerPort = registrarPort;
}

static int run(uint32_t* registrar, uint32_t* indoor, Device* door, Device* second) {
    QD_KeepAliveInfo timing = {5000, 3, STEP_MS};
    QD_RegisterInfo info;
    QD_MgsAlarmArmReq arm;
    uint32_t connId = 0;
    uint16_t port = 0;
    int attempt;

    /* The port may be taken between the probe and the bind: try again. */
    for (attempt = 0; attempt < 5 && *registrar == 0; ++attempt) {
        port = free_port();
        /* The id is set back to 0 after a failure because the loop and main both take a non-zero
           id for a live instance. On success the loop ends with port still holding the number in
           use. */
        if (port != 0 && create_instance(registrar_events, port, registrar) != 0) *registrar = 0;
    }
    if (*registrar == 0 || create_instance(indoor_events, 0, indoor) != 0) {
        say("demo: FAILED: no instance (error 0x%08X)", (unsigned)QD_GetLastError());
        return 0;
    }
    QD_SetKeepAliveInfo(*registrar, &timing);
    QD_SetKeepAliveInfo(*indoor, &timing);
    say("registrar: listening on 127.0.0.1:%u", (unsigned)port);

    describe_indoor_unit(&info, port);
    if (QD_SetLocalInfo(*indoor, &info) != 0 || QD_Register(*indoor, &connId, &info) != 0) {
        say("demo: FAILED: the indoor unit could not start registering (error 0x%08X)", (unsigned)QD_GetLastError());
        return 0;
    }
    say("indoor unit: registers to the registrar with its password");
    /* The marks may arrive in another order than they are waited for, since each stands until its
       own wait clears it. SEEN_ACCEPTED must be consumed here, or the door station's registration
       would later be satisfied by this old mark. */
    if (!wait_for(SEEN_CHALLENGED, "the indoor unit was not challenged") ||
        !wait_for(SEEN_DIGEST, "the registrar saw no digest") ||
        !wait_for(SEEN_ACCEPTED, "the registrar's host heard of no registration") ||
        !wait_for(SEEN_REGISTERED, "the indoor unit did not register"))
        return 0;
    lock_take(&demo.lock);
    /* No other device has registered yet, so lastAccepted is the indoor unit. It is copied now
       because the next registration overwrites it. */
    demo.indoorConn = demo.lastAccepted;
    lock_give(&demo.lock);

    memset(&arm, 0, sizeof arm);
    arm.mode = 1;
    strcpy(arm.destUserId, "resident-12");
    say("registrar: asks the indoor unit to arm its alarm");
    lock_take(&demo.lock); /* the answer may come before QD_AlarmArm returns */
    if (QD_AlarmArm(*registrar, demo.indoorConn, &demo.armSeq, &arm) != 0) {
        lock_give(&demo.lock);
        say("demo: FAILED: the arming request was not sent (error 0x%08X)", (unsigned)QD_GetLastError());
        return 0;
    }
    lock_give(&demo.lock);
    if (!wait_for(SEEN_ARM_REQUEST, "the indoor unit heard no arming request") ||
        !wait_for(SEEN_ARM_ANSWER, "the registrar heard no answer to its arming request"))
        return 0;

    door->registrarPort = second->registrarPort = port;
    if (!device_open(door) || !device_open(second)) {
        say("demo: FAILED: no socket for the scripted devices");
        return 0;
    }
    /* The chain stops at the first step that fails. Both devices must be registered before the
       call, since its messages carry the tokens they were given. */
    if (!device_register(door) || !device_register(second) || !make_call(door, second) || !device_unregister(door) ||
        !device_unregister(second))
        return 0;

    /* connId is the indoor unit's own connection from QD_Register; demo.indoorConn is the
       registrar's number for its side and does not belong here. */
    if (QD_UnRegister(*indoor, connId) != 0 ||
        !wait_for(SEEN_UNREGISTER_REQ, "the registrar heard no unregistration") ||
        !wait_for(SEEN_UNREGISTERED, "the indoor unit's unregistration was not answered"))
        return 0;
    return 1;
}

int main(void) {
    /* run fills these through pointers, so main can release whatever was created even when run
       stops halfway. */
    uint32_t registrar = 0;
    uint32_t indoor = 0;
    Device door = {"O1", QD_ROLE_QDO, "02:00:00:00:00:02", 0, 0, 0, 0};
    Device second = {"H2", QD_ROLE_QDH, "02:00:00:00:00:03", 0, 0, 0, 0};
    int passed;
#if defined(_WIN32)
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
#endif
    /* The lock has to exist before any instance does, because the callbacks take it. */
    lock_init(&demo.lock);
    if (QD_InitStack() != 0) {
        say("demo: FAILED: the socket layer did not start");
        return 1;
    }
    passed = run(&registrar, &indoor, &door, &second);
    /* A socket field is still 0 when run stopped before device_open, and there is then nothing to
       close. */
    if (door.socket) close_socket(door.socket);
    if (second.socket) close_socket(second.socket);
    /* The instances go before QD_CleanupStack, and on Windows the program's own Winsock start is
       undone last. */
    if (indoor) QD_ReleaseInstance(indoor);
    if (registrar) QD_ReleaseInstance(registrar);
    QD_CleanupStack();
#if defined(_WIN32)
    WSACleanup();
#endif
    say(passed ? "demo: every step passed" : "demo: stopped at the first failure");
    return passed ? 0 : 1;
}
