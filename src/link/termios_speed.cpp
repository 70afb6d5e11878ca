/*
 * Maps a termios speed code back to its baud rate by searching a fixed table of eleven speeds,
 * 1200 to 921600.
 */
#include "link/termios_speed.h"

#ifdef __unix__
namespace uprovia {

int BaudFromTermiosSpeed(speed_t speed) {
    struct Pair {
        speed_t code;
        int baud;
    };
    static constexpr Pair kSpeeds[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},
                                       {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
                                       {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
                                       {B460800, 460800}, {B921600, 921600}};
    for (const Pair& pair : kSpeeds) {
        if (pair.code == speed) {
            return pair.baud;
        }
    }
    // Any other code gives 0, and the serial link then leaves the port's earlier line alone.
    return 0;
}

} // namespace uprovia
#endif
