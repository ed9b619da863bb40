// The receiver's name lookup: the only place a name server is asked, on a
// thread of its own, so that a silent resolver can neither hold a frame nor
// the end; its answer is handed over under one lock and taken by the main
// loop when it looks.

#include "inside.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Room for a port's text: "65535" and the zero byte (bytes).
constexpr size_t kPortTextSize = 8;

// The hand-over from the resolver thread: plain data under a plain mutex,
// nothing with a destructor, since a lookup may still run when the program
// ends and must find its state intact then.
pthread_mutex_t resolverLock = PTHREAD_MUTEX_INITIALIZER;
unsigned resolverGeneration = 0;  // the lookup whose answer is awaited
bool resolverAnswered = false;
int resolverCount = 0;          // addresses found; 0: no such host
bool resolverTimedOut = false;  // with none found: no name server answered
sockaddr_storage resolverAddresses[kMaxAddresses];
socklen_t resolverLengths[kMaxAddresses];
// What the resolver thread looks up, set under resolverLock with a new
// generation; a thread that starts late looks up the latest, which is as
// good an answer.
char lookupHost[kHostTextSize];
char lookupPort[kPortTextSize];

// The answer a test gave through setLookupAnswer, while seamCount >= 0;
// kLookupHeld holds every lookup unanswered.
int seamCount = -1;
sockaddr_storage seamAddresses[kMaxAddresses];
socklen_t seamLengths[kMaxAddresses];

// Up to kMaxAddresses TCP addresses of `list`, IPv4 and IPv6, in its order
// but with the families alternating.
int takeAddresses(const addrinfo* list, sockaddr_storage* into, socklen_t* lengths) {
    int count = 0;
    for (const addrinfo* a = list; a != nullptr && count < kMaxAddresses; a = a->ai_next) {
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && a->ai_addrlen <= sizeof *into) {
            std::memset(&into[count], 0, sizeof into[count]);
            std::memcpy(&into[count], a->ai_addr, a->ai_addrlen);
            lengths[count] = a->ai_addrlen;
            ++count;
        }
    }
    interleaveFamilies(into, lengths, count);
    return count;
}

// The seam's answer as the lookup's, under resolverLock.
void answerFromSeam() {
    resolverCount = seamCount;
    resolverTimedOut = false;
    std::memcpy(resolverAddresses, seamAddresses, sizeof resolverAddresses);
    std::memcpy(resolverLengths, seamLengths, sizeof resolverLengths);
    resolverAnswered = true;
}

addrinfo lookupHints(int flags) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    return hints;
}

// Runs on the resolver thread: the only place a name server is asked.
void* lookUp(void*) {
    char host[sizeof lookupHost];
    char port[sizeof lookupPort];
    unsigned generation;
    pthread_mutex_lock(&resolverLock);
    std::memcpy(host, lookupHost, sizeof host);
    std::memcpy(port, lookupPort, sizeof port);
    generation = resolverGeneration;
    pthread_mutex_unlock(&resolverLock);
    const addrinfo hints = lookupHints(0);
    addrinfo* list = nullptr;
    const int status = getaddrinfo(host, port, &hints, &list);
    pthread_mutex_lock(&resolverLock);
    if (generation == resolverGeneration) {
        resolverCount = status == 0 ? takeAddresses(list, resolverAddresses, resolverLengths) : 0;
        resolverTimedOut = status == EAI_AGAIN;
        resolverAnswered = true;
    }
    pthread_mutex_unlock(&resolverLock);
    if (list != nullptr) {
        freeaddrinfo(list);
    }
    return nullptr;
}

}  // namespace

void interleaveFamilies(sockaddr_storage* addresses, socklen_t* lengths, int count) {
    if (count < 3) {
        return;
    }
    // On the stack: the resolver thread and the main thread both sort.
    sockaddr_storage sorted[kMaxAddresses];
    socklen_t sortedLengths[kMaxAddresses];
    const sa_family_t first = addresses[0].ss_family;
    // The next address to look at for the first family (0) and the other (1).
    int next[2] = {0, 0};
    const auto advance = [&](int family) {
        while (next[family] < count && (addresses[next[family]].ss_family == first) != (family == 0)) {
            ++next[family];
        }
        return next[family] < count;
    };
    for (int out = 0; out < count; ++out) {
        int family = out % 2;
        if (!advance(family)) {
            family = 1 - family;
            advance(family);
        }
        sorted[out] = addresses[next[family]];
        sortedLengths[out] = lengths[next[family]];
        ++next[family];
    }
    std::memcpy(addresses, sorted, sizeof sorted[0] * static_cast<size_t>(count));
    std::memcpy(lengths, sortedLengths, sizeof sortedLengths[0] * static_cast<size_t>(count));
}

bool EndsInNumber(const char* host, size_t length) {
    if (length > 0 && host[length - 1] == '.') {
        --length;
    }
    size_t start = length;
    while (start > 0 && host[start - 1] != '.') {
        --start;
    }
    if (start == length) {
        return false;
    }
    const char* label = host + start;
    size_t size = length - start;
    const bool hex = size >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X');
    for (size_t i = hex ? 2 : 0; i < size; ++i) {
        const char c = label[i];
        const bool digit = c >= '0' && c <= '9';
        if (!digit && !(hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))) {
            return false;
        }
    }
    return true;
}

bool takeWrittenAddress(const char* host, int port, sockaddr_storage* into, socklen_t* lengths, int* count) {
    // getaddrinfo reads IPv4 as inet_aton does, shorthand forms and octal
    // parts too; inet_pton takes only the four decimal parts (glibc and musl
    // refuse a leading zero), so an address is used as it was meant or not
    // at all.
    in_addr strict;
    if (std::strchr(host, ':') == nullptr && inet_pton(AF_INET, host, &strict) != 1) {
        return false;
    }
    char portText[kPortTextSize];
    std::snprintf(portText, sizeof portText, "%d", port);
    const addrinfo hints = lookupHints(AI_NUMERICHOST);
    addrinfo* list = nullptr;
    if (getaddrinfo(host, portText, &hints, &list) != 0) {
        return false;
    }
    *count = takeAddresses(list, into, lengths);
    freeaddrinfo(list);
    return true;
}

bool startLookup(const char* host, int port) {
    pthread_mutex_lock(&resolverLock);
    ++resolverGeneration;
    resolverAnswered = false;
    std::snprintf(lookupHost, sizeof lookupHost, "%s", host);
    std::snprintf(lookupPort, sizeof lookupPort, "%d", port);
    if (seamCount >= 0) {
        answerFromSeam();
    }
    const bool given = seamCount >= 0 || seamCount == kLookupHeld;
    pthread_mutex_unlock(&resolverLock);
    if (given) {
        return true;
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    // A thread that could not be made detached, or that would take the
    // program's stop signals, is not started: the lookup fails instead.
    sigset_t all, saved;
    sigfillset(&all);
    bool started = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                   pthread_sigmask(SIG_SETMASK, &all, &saved) == 0;
    if (started) {
        pthread_t thread;
        started = pthread_create(&thread, &attributes, lookUp, nullptr) == 0;
        // Setting back a mask that was just read cannot fail.
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }
    pthread_attr_destroy(&attributes);
    return started;
}

bool takeLookupAnswer(sockaddr_storage* into, socklen_t* lengths, int* count, bool* timedOut) {
    pthread_mutex_lock(&resolverLock);
    const bool answered = resolverAnswered;
    if (answered) {
        *count = resolverCount;
        *timedOut = resolverTimedOut;
        std::memcpy(into, resolverAddresses, sizeof resolverAddresses);
        std::memcpy(lengths, resolverLengths, sizeof resolverLengths);
    }
    pthread_mutex_unlock(&resolverLock);
    return answered;
}

void abandonLookup() {
    pthread_mutex_lock(&resolverLock);
    ++resolverGeneration;
    resolverAnswered = false;
    pthread_mutex_unlock(&resolverLock);
}

void setLookupAnswer(const sockaddr_storage* addresses, const socklen_t* lengths, int count) {
    pthread_mutex_lock(&resolverLock);
    const bool held = seamCount == kLookupHeld;
    seamCount = count == kLookupHeld ? kLookupHeld : std::min(count, kMaxAddresses);
    std::memset(seamAddresses, 0, sizeof seamAddresses);
    std::memset(seamLengths, 0, sizeof seamLengths);
    for (int i = 0; i < seamCount; ++i) {
        seamAddresses[i] = addresses[i];
        seamLengths[i] = lengths[i];
    }
    if (held && seamCount >= 0) {
        // The lookup held so far answers now.
        answerFromSeam();
    }
    pthread_mutex_unlock(&resolverLock);
}
