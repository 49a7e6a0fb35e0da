#include "kernel/pointer.h"

using namespace platform;

void ResetPointer() { Kernel.PointerInput = PointerState{}; }

void OnPointer(const PointerEvent& event) {
  auto& q = Kernel.PointerInput.Queue;
  // Only where the pointer ends up matters for a move, and a drag of many
  // small moves must not fill the queue.
  if (!q.empty() && q.back().What == event.What) {
    if (event.What == PointerEvent::Move) {
      q.back() = event;
      return;
    }
    if (event.What == PointerEvent::Wheel) {
      const long long sum = static_cast<long long>(q.back().Notches) + event.Notches;
      if (sum != 0 && sum > -1000000 && sum < 1000000) {
        q.back().Notches = static_cast<int>(sum);
        return;
      }
    }
  }
  if (q.size() < PointerQueueLimit) q.push_back(event);
}

bool PointerWaiting() { return !Kernel.PointerInput.Queue.empty(); }

PointerEvent NextPointerEvent() {
  PointerEvent e = Kernel.PointerInput.Queue.front();
  Kernel.PointerInput.Queue.pop_front();
  return e;
}
