/*
 * Records of the notices that devices send each other through the library:
 * the event notice and the information publishing and confirmation notices.
 * While its callback runs, a host is handed a pointer to the record inside
 * the received message; the pointer is not valid after the callback returns.
 * Integers are little-endian; texts are NUL-terminated within their field.
 */
#ifndef QDS_QDMSGRELAY_H
#define QDS_QDMSGRELAY_H

#include "QDExport.h"

/* An event notice. msgResv2 holds raw bytes, base64 on the wire; msgResv1
 * is their number, 0 to 512. A received notice sets msgResv1 to the number
 * of bytes it carried, whatever count it stated. */
typedef struct QD_EventBody {
    int32_t msgType;
    int32_t msgId;
    int32_t msgTime;
    char msgSender[20];
    char msgReceiver[20]; /* "msg-reciever" on the wire */
    uint32_t msgResv1;
    uint8_t msgResv2[512];
} QD_EventBody;
QD_ASSERT_SIZE(QD_EventBody, 568);
QD_ASSERT_OFFSET(QD_EventBody, msgId, 4);
QD_ASSERT_OFFSET(QD_EventBody, msgTime, 8);
QD_ASSERT_OFFSET(QD_EventBody, msgSender, 12);
QD_ASSERT_OFFSET(QD_EventBody, msgReceiver, 32);
QD_ASSERT_OFFSET(QD_EventBody, msgResv1, 52);
QD_ASSERT_OFFSET(QD_EventBody, msgResv2, 56);

/* An information confirmation notice. Note the order of its first three
 * numbers, which differs from the event notice's. */
typedef struct QD_InfoConfirmBody {
    int32_t msgType;
    int32_t msgTime;
    int32_t msgId;
    char msgSender[20];
    char msgReceiver[20]; /* "msg-reciever" on the wire */
    int32_t msgResv1;
    int32_t msgResv2;
} QD_InfoConfirmBody;
QD_ASSERT_SIZE(QD_InfoConfirmBody, 60);
QD_ASSERT_OFFSET(QD_InfoConfirmBody, msgTime, 4);
QD_ASSERT_OFFSET(QD_InfoConfirmBody, msgId, 8);
QD_ASSERT_OFFSET(QD_InfoConfirmBody, msgSender, 12);
QD_ASSERT_OFFSET(QD_InfoConfirmBody, msgReceiver, 32);
QD_ASSERT_OFFSET(QD_InfoConfirmBody, msgResv1, 52);
QD_ASSERT_OFFSET(QD_InfoConfirmBody, msgResv2, 56);

/* An information publishing notice: the fields of the confirmation at the
 * same offsets, then a title and a content of raw bytes (base64 on the
 * wire) with their lengths, at most 256 and 512. */
typedef struct QD_InfoPublishBody {
    int32_t msgType;
    int32_t msgTime;
    int32_t msgId;
    char msgSender[20];
    char msgReceiver[20]; /* "msg-reciever" on the wire */
    int32_t msgResv1;
    int32_t msgResv2;
    uint8_t title[256];
    uint32_t titleLength;
    uint8_t content[512];
    uint32_t contentLength;
} QD_InfoPublishBody;
QD_ASSERT_SIZE(QD_InfoPublishBody, 836);
QD_ASSERT_OFFSET(QD_InfoPublishBody, msgTime, 4);
QD_ASSERT_OFFSET(QD_InfoPublishBody, msgId, 8);
QD_ASSERT_OFFSET(QD_InfoPublishBody, msgSender, 12);
QD_ASSERT_OFFSET(QD_InfoPublishBody, msgReceiver, 32);
QD_ASSERT_OFFSET(QD_InfoPublishBody, msgResv1, 52);
QD_ASSERT_OFFSET(QD_InfoPublishBody, msgResv2, 56);
QD_ASSERT_OFFSET(QD_InfoPublishBody, title, 60);
QD_ASSERT_OFFSET(QD_InfoPublishBody, titleLength, 316);
QD_ASSERT_OFFSET(QD_InfoPublishBody, content, 320);
QD_ASSERT_OFFSET(QD_InfoPublishBody, contentLength, 832);

#endif /* QDS_QDMSGRELAY_H */
