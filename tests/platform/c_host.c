/*
 * A host written in C99 against the public header and the shared library:
 * it starts the announcement service towards a socket of its own on
 * loopback and checks the datagram that arrives.
 */
#include <qds/QDApi.h>

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
typedef SOCKET host_socket;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
typedef int host_socket;
#endif

static int fail(const char* what) {
    fprintf(stderr, "c_host: %s\n", what);
    return 1;
}

static int check_datagram(const unsigned char* data, long length) {
    static const unsigned char expected_text[] = "c-host";
    static const unsigned char expected_number[] = "4242";
    long i;
    if (length != 64) return fail("the announcement is not 64 bytes");
    if (memcmp(data, expected_text, 6) != 0) return fail("bytes 0-5 do not hold the text");
    for (i = 6; i < 32; ++i) {
        if (data[i] != 0) return fail("the text is not padded with zero bytes");
    }
    if (memcmp(data + 32, expected_number, 4) != 0) return fail("bytes 32-35 do not hold the number");
    for (i = 36; i < 64; ++i) {
        if (data[i] != 0) return fail("the number is not padded with zero bytes");
    }
    return 0;
}

int main(void) {
    struct sockaddr_in local;
    socklen_t local_length = sizeof local;
    unsigned char data[128];
    long received;
    int result;
    QD_MCastParam param;
    host_socket receiver;
#if defined(_WIN32)
    WSADATA wsa;
    DWORD timeout = 10000;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return fail("no socket layer");
#else
    struct timeval timeout = {10, 0};
#endif

    receiver = socket(AF_INET, SOCK_DGRAM, 0);
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(receiver, (struct sockaddr*)&local, sizeof local) != 0) return fail("cannot bind");
    if (getsockname(receiver, (struct sockaddr*)&local, &local_length) != 0) return fail("no port");
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, (const char*)&timeout, sizeof timeout);

    memset(&param, 0, sizeof param);
    strcpy(param.address, "127.0.0.1");
    param.port = ntohs(local.sin_port);
    strcpy(param.text, "c-host");
    param.number = 4242;
    param.period = 0;
    if (QD_MCastParamSet(&param) != 0) return fail("QD_MCastParamSet failed");
    if (QD_MCastServiceStart() != 0) return fail("QD_MCastServiceStart failed");

    received = (long)recv(receiver, (char*)data, sizeof data, 0);
    result = received < 0 ? fail("no announcement arrived") : check_datagram(data, received);

    if (QD_MCastServiceStop() != 0) result = fail("QD_MCastServiceStop failed");
#if defined(_WIN32)
    closesocket(receiver);
    WSACleanup();
#else
    close(receiver);
#endif
    if (result == 0) printf("c_host: the 64-byte announcement arrived on loopback\n");
    return result;
}
