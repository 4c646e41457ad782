// The request is two words that a signal handler may write.
#include "online/online_leave.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t requestedStatus = 0;
volatile std::sig_atomic_t requested = 0;

}  // namespace

void requestOnlineLeave(int status) {
    requestedStatus = status;
    requested = 1;
}

bool onlineLeaveRequested() {
    return requested != 0;
}

int onlineLeaveStatus() {
    return requestedStatus;
}
