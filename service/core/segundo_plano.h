#pragma once
// Work taken off the answer's path (the request log files): one thread runs
// the tasks in the order given. The queue is bounded: a caller waits while it
// is full, so nothing is dropped; what is queued runs before the process ends.
#include <functional>

namespace service {

// A task reports its own failures; one that throws does not stop the next.
void ExecutarEmSegundoPlano(std::function<void()> tarefa);
// Returns once every task given so far has run.
void AguardarSegundoPlano();

}  // namespace service
