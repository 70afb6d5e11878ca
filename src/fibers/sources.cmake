# The fibers that carry many TCP lines on a few threads, and the one TCP link every TCP device
# uses, on a fiber or on a thread of its own (epoll: Linux only). Boost.Context switches their
# stacks: it keeps what the ABI says a call keeps on every architecture it knows, which a switch
# of our own would have to get right for each.
target_sources(uprovia_fibers PRIVATE
    fibers/fiber_clock.cpp
    fibers/fiber_loop.cpp
    fibers/fiber_stack.cpp
    fibers/fiber_tcp_link.cpp
)
