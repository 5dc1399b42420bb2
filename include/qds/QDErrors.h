/*
 * Result codes of the exported functions. Every function returns a uint32_t,
 * 0 on success. Many failures also store their code in a process-wide
 * last-error word (QD_GetLastError), which is never reset: a later success
 * leaves it as it was.
 */
#ifndef QDS_QDERRORS_H
#define QDS_QDERRORS_H

#define QD_OK 0x00000000u
/* A required pointer is null, a connection id is 0 where it must not be, the
 * register record's ua type is not the instance's local role, or the
 * local-information record has no callback. */
#define QD_ERR_INVALID_PARAM 0x80000001u
/* The socket layer failed to start. */
#define QD_ERR_SOCKET_INIT 0x80000002u
/* The instance's listening socket could not be opened. */
#define QD_ERR_LISTEN 0x80000003u
/* The connection to that peer is being set up, or re-registers by itself. */
#define QD_ERR_CONNECTING 0x80000004u
/* The connection to that peer is already registered. */
#define QD_ERR_CONNECTED 0x80000005u
/* An object, a thread or a data block could not be allocated. */
#define QD_ERR_NO_MEMORY 0x80000006u
/* No connection has that id (for QD_GetRegisterIP also: not connected). */
#define QD_ERR_CONN_NOT_FOUND 0x80000007u
/* Opening or binding a socket failed, or a send failed. */
#define QD_ERR_SOCKET 0x80000008u
/* Encoding a message failed. */
#define QD_ERR_ENCODE 0x80000009u
/* Decoding a received message failed. */
#define QD_ERR_DECODE 0x8000000Au
/* A received message had the wrong type, sender role or transaction id. */
#define QD_ERR_MSG_TYPE 0x8000000Cu
/* A timer or a socket-list entry could not be added. */
#define QD_ERR_ADD_FAILED 0x8000000Eu
/* The connection is not in the state the operation needs. */
#define QD_ERR_STATUS 0x8000000Fu
/* A received message carried the wrong session token. */
#define QD_ERR_AUTH 0x80000010u
/* A QDC notification without its party record. */
#define QD_ERR_NOTIFY_PARAM 0x80000011u
/* No instance has that id. */
#define QD_ERR_INSTANCE_NOT_FOUND 0x80000012u
/* A request function found no connection with that id, or the connection has
 * missed the keep-alive limit or lost its stream. (-15 as a signed value.) */
#define QD_ERR_NOT_CONNECTED 0xFFFFFFF1u
/* Starting a registration failed (the TCP connect failed). (-1 as a signed
 * value.) */
#define QD_ERR_REGISTER_START 0xFFFFFFFFu

#endif /* QDS_QDERRORS_H */
