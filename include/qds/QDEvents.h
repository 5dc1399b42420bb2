/*
 * The event record handed to the callback.
 *
 * Every event is 3600 bytes, zero-filled before its fields are written, so
 * every byte an event does not name reads 0. It lives in the library's
 * memory for the duration of one callback; a pointer inside it designates
 * memory that lives no longer.
 *
 * The record is a union of views. Each view is one event's whole layout,
 * beginning with the event class and kind; the host reads head.eventClass
 * and head.kind, then the view that the class and kind name. No host needs
 * a byte offset: each view's fields carry their names, and their offsets
 * are pinned below.
 */
#ifndef QDS_QDEVENTS_H
#define QDS_QDEVENTS_H

#include "QDTypes.h"

#define QD_EVENT_RECORD_SIZE 3600

/* What every event begins with. */
typedef struct QD_EventHead {
    uint32_t eventClass; /* the service that raised it */
    uint32_t reserved;   /* 0 */
    uint32_t kind;       /* the event within its class; a response's kind is its request's plus 1 */
} QD_EventHead;
QD_ASSERT_SIZE(QD_EventHead, 12);

typedef union QD_EventRecord {
    uint8_t raw[QD_EVENT_RECORD_SIZE];
    QD_EventHead head;
    uint64_t alignment; /* the views hold pointers */
} QD_EventRecord;
QD_ASSERT_SIZE(QD_EventRecord, QD_EVENT_RECORD_SIZE);

#endif /* QDS_QDEVENTS_H */
