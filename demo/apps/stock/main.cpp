// stock.ryx: a shop's price calculator. From the purchase price, freight, the market's commission and
// the wanted margin it works out the selling price and what a batch of stock earns.
#include "demo/apps/DemoApp.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Recomputes four result labels from five input boxes whenever an input changes. The constructor
// creates the boxes with their starting values, then the labels, and only then connects the
// signals and calls recalculate() once, since that method reads every box and writes every label.
// No result is stored: the labels are the only output, and each pass starts again from the boxes.
class StockWindow : public QWidget {
public:
    StockWindow() {
        setWindowTitle(QStringLiteral("进价利润计算器"));
        resize(420, 400);
        setStyleSheet(QStringLiteral(
            "QGroupBox { font-weight: bold; border: 1px solid #9fd6ca;"
            " border-radius: 6px; margin-top: 12px; padding: 10px 8px 6px 8px; }"
            "QGroupBox::title { subcontrol-origin: margin; left: 10px; color: #0e7662; }"
            "QLabel[result=\"true\"] { color: #0e7662; font-size: 15px; font-weight: bold; }"));

        m_cost = money(38.0);
        m_freight = money(6.5);
        m_commission = percent(5.0);
        m_margin = percent(25.0);
        m_quantity = new QSpinBox;
        // The range comes before the value because setValue() clamps: with a spin box's default
        // maximum of 99, the 200 would become 99.
        m_quantity->setRange(0, 1000000);
        m_quantity->setValue(200);
        m_quantity->setSuffix(QStringLiteral(" 件"));

        auto* inputs = new QGroupBox(QStringLiteral("商品成本"));
        auto* inputForm = new QFormLayout(inputs);
        inputForm->addRow(QStringLiteral("进货单价："), m_cost);
        inputForm->addRow(QStringLiteral("单件运费："), m_freight);
        inputForm->addRow(QStringLiteral("平台扣点："), m_commission);
        inputForm->addRow(QStringLiteral("目标利润率："), m_margin);
        inputForm->addRow(QStringLiteral("库存数量："), m_quantity);

        auto* results = new QGroupBox(QStringLiteral("计算结果"));
        auto* resultForm = new QFormLayout(results);
        m_price = result();
        m_profit = result();
        m_stockCost = result();
        m_stockProfit = result();
        resultForm->addRow(QStringLiteral("建议售价："), m_price);
        resultForm->addRow(QStringLiteral("单件利润："), m_profit);
        resultForm->addRow(QStringLiteral("库存总成本："), m_stockCost);
        resultForm->addRow(QStringLiteral("全部售出利润："), m_stockProfit);

        auto* layout = new QVBoxLayout(this);
        layout->addWidget(inputs);
        layout->addWidget(results);
        layout->addStretch();

        for (QDoubleSpinBox* box : {m_cost, m_freight, m_commission, m_margin}) {
            connect(box, &QDoubleSpinBox::valueChanged, this, [this] { recalculate(); });
        }
        connect(m_quantity, &QSpinBox::valueChanged, this, [this] { recalculate(); });
        // The starting values were set before the signals were connected, so without this call the
        // labels would stay empty.
        recalculate();
    }

private:
    static QDoubleSpinBox* money(double value) {
        auto* box = new QDoubleSpinBox;
        box->setRange(0, 1000000);
        box->setDecimals(2);
        box->setPrefix(QStringLiteral("¥ "));
        box->setValue(value);
        return box;
    }

    // Each box stops at 99, but two of them can still add up to 100 or more, which recalculate()
    // has to catch.
    static QDoubleSpinBox* percent(double value) {
        auto* box = new QDoubleSpinBox;
        box->setRange(0, 99);
        box->setDecimals(1);
        box->setSuffix(QStringLiteral(" %"));
        box->setValue(value);
        return box;
    }

    static QLabel* result() {
        auto* label = new QLabel;
        // Matched by the QLabel[result="true"] selector in the window's style sheet; renaming one
        // without the other loses the highlighting.
        label->setProperty("result", true);
        return label;
    }

    // Rounds for display only; the calculations keep the full double.
    static QString yuan(double value) { return QStringLiteral("¥ %1").arg(value, 0, 'f', 2); }

    // The price must cover cost, commission and margin, so price = unitCost / (1 - both shares).
    // With the starting values 44.50 / 0.70 gives 63.57, of which 3.18 is commission and 15.89
    // profit, leaving the 44.50.
    void recalculate() {
        const double unitCost = m_cost->value() + m_freight->value();
        // Commission and margin are both shares of the selling price.
        const double share = 1.0 - (m_commission->value() + m_margin->value()) / 100.0;
        // At 100 % or more, for example 60 and 40, no price can cover the cost: the division below
        // would be by zero or give a negative price.
        if (share <= 0.0) {
            for (QLabel* label : {m_price, m_profit, m_stockCost, m_stockProfit}) {
                label->setText(QStringLiteral("扣点加利润率须低于 100%"));
            }
            return;
        }
        const double price = unitCost / share;
        const double profit = price * m_margin->value() / 100.0;
        m_price->setText(yuan(price));
        m_profit->setText(yuan(profit));
        m_stockCost->setText(yuan(unitCost * m_quantity->value()));
        // Uses the unrounded profit, so 200 pieces show 3178.57, not 200 times the displayed
        // 15.89, which is 3178.00.
        m_stockProfit->setText(yuan(profit * m_quantity->value()));
    }

    QDoubleSpinBox* m_cost = nullptr;
    QDoubleSpinBox* m_freight = nullptr;
    // Commission and margin hold percentages, 5.0 meaning 5 %, hence the divisions by 100 in
    // recalculate().
    QDoubleSpinBox* m_commission = nullptr;
    QDoubleSpinBox* m_margin = nullptr;
    QSpinBox* m_quantity = nullptr;
    QLabel* m_price = nullptr;
    QLabel* m_profit = nullptr;
    QLabel* m_stockCost = nullptr;
    QLabel* m_stockProfit = nullptr;
};

} // namespace

// The lambda captures nothing, so it converts to the plain function pointer runDemoApp takes; the
// window is thus created after the QApplication that widgets need.
int main(int argc, char** argv) {
    return qiwu::demo::runDemoApp(argc, argv, "stock",
                                  [] { return std::unique_ptr<QWidget>(new StockWindow); });
}
