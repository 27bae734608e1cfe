#pragma once
// The last step of an event-loop server's shutdown, on the loop's own thread
// once the loop has been broken off and the server's connections freed: runs
// what is still queued on the base (a connection stream's deferred callbacks,
// the finalizers of freed streams) without waiting for anything new. A
// callback left queued when the base is freed is dropped unrun, and the
// reference it holds keeps its stream (and the stream's buffers and TLS
// state) alive past the program's end. Bounded: a callback that keeps
// re-queuing itself cannot hold the shutdown.
struct event_base;

void DrainEventLoop(event_base *base);
