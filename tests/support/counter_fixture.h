#pragma once

#include "core/repositories/sale_repository.h"
#include "support/shop_fixture.h"

#include <QString>

#include <optional>

namespace twl {

// A shop for the counter tests: rice sold by the piece (base, 3) and by the
// box of 12 (30) from batch A (B0000001, 100 pieces at 2) and batch B
// (B0000002, 24 pieces at 2.5); oil sold by the bottle (base, 12) from one
// batch of 8 bottles at 9 (B0000003, low); the customers Ama and Kofi.
// Construct it after the test's TestEnv.
struct CounterShop {
    ShopFixture fx;
    QString rice, piece, box, batchA, batchB, oil, bottle, oilBatch, ama, kofi;

    CounterShop();

    // Records a sale; fails the test when it is refused.
    QString sell(const QList<SaleLineItem>& lines, const std::optional<QString>& customer = std::nullopt,
                 double paid = 0) const;
};

} // namespace twl
