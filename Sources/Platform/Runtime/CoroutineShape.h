#pragma once

// How a coroutine is written here, and why there is one way only.
//
// GCC 12 turns a lambda with captures, or a braced temporary that owns anything, made inside a co_await
// expression into a double destruction of what it owns. That is how the application crashed when a removal's
// work came back from its thread: a shared_ptr released twice.
//
// So every coroutine keeps to this shape:
//   1. Nothing that owns something is made inside a co_await expression. A callable, a braced record or a lambda
//      that an awaited call takes is made in a statement of its own and passed by name; an awaitable that
//      carries one is named too:
//          auto reading = blockingCall<Copies>(std::move(read));
//          auto copies = co_await std::move(reading);
//   2. A callable that must reach another thread or queue is set out by a plain function, one with no co_await,
//      that takes the callable and returns the awaitable (`blockingCall`, `blockingThrough`, `OneShot::wait`,
//      `detail::suspendTask`). A coroutine never captures its own parameters in a lambda.
//   3. A coroutine lambda keeps its captures in its closure, not in the task's frame (on every compiler). Where
//      the closure may go before the task ends (a view's task, work posted or spawned), the lambda is a plain
//      one that hands what it holds, as arguments, to a coroutine function, whose parameters live in the frame.
//   4. No co_await inside a switch, or as an operand of `&&`, `||` or `?:`: await in a statement of its own (an
//      `if (auto x = co_await f())` is one), then branch on the result. GCC 12 has miscompiled both here.
//   5. A task that may be cancelled is started by `spawnTask` (Spawnable.h), not `co_spawn`, so that a
//      cancellation it hears before its first step or after its body has ended cannot throw out of the spawn.
