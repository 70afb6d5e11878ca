# The link a target's line gets: serial or TCP, chosen on its first open; TCP on the fiber loop
# where it builds, on Qt's socket elsewhere.
target_sources(uprovia_any_link PRIVATE
    any_link/make_tcp_link.cpp
    any_link/switching_link.cpp
)
