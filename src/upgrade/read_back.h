#pragma once

#include <QByteArrayView>
#include <QString>

namespace uprovia {

// Why a block's read-back is not its image, for the detail of "Verify error!": too few hex
// digits in the reply's body, or the first character that differs with both texts around it.
// `expected` is the block's hex text; `got` the reply's body from where the block's digits
// start; `address` the block's address, to name the byte that differs.
QString DescribeReadBack(QByteArrayView expected, QByteArrayView got, int address);

} // namespace uprovia
