#!/usr/bin/env python3
"""Writes tools/backoffice/seed/seed.json: the demo back office's convenience store.

The data is generated once with a fixed random seed and committed; the server reads only the JSON.
"""
import datetime
import json
import random
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "tools/backoffice/seed/seed.json"
rng = random.Random(20241216)


def ean13(body12):
    digits = [int(c) for c in body12]
    total = sum(d * (3 if i % 2 else 1) for i, d in enumerate(digits))
    return body12 + str((10 - total % 10) % 10)


_used = set()


def barcode():
    while True:
        code = ean13("69" + "".join(str(rng.randint(0, 9)) for _ in range(10)))
        if code not in _used:
            _used.add(code)
            return code


CATEGORIES = [
    (1, "饮料", ["农夫山泉", "可口可乐", "百事", "康师傅", "统一", "元气森林", "怡宝", "王老吉"],
     ["矿泉水 550ml", "可乐 330ml", "雪碧 500ml", "冰红茶 500ml", "绿茶 500ml", "气泡水 480ml", "纯净水 1.5L", "凉茶 310ml"], 2.0, 6.5, "瓶"),
    (2, "零食", ["乐事", "奥利奥", "旺旺", "良品铺子", "三只松鼠", "好丽友", "徐福记", "卫龙"],
     ["薯片 70g", "夹心饼干 97g", "雪饼 84g", "每日坚果 25g", "碧根果 120g", "巧克力派 6枚", "沙琪玛 160g", "辣条 106g"], 3.5, 29.9, "袋"),
    (3, "方便食品", ["康师傅", "统一", "今麦郎", "白象", "海底捞", "自嗨锅"],
     ["红烧牛肉面", "老坛酸菜面", "一桶半", "汤好喝", "自热火锅", "煲仔饭"], 3.0, 32.0, "桶"),
    (4, "乳品", ["伊利", "蒙牛", "光明", "君乐宝", "安慕希", "养乐多"],
     ["纯牛奶 250ml", "酸奶 200g", "鲜牛奶 950ml", "简醇酸奶", "希腊酸奶 205g", "活菌饮品 5瓶"], 2.5, 19.8, "盒"),
    (5, "日用品", ["清风", "维达", "舒肤佳", "蓝月亮", "高露洁", "洁柔"],
     ["抽纸 3包", "卷纸 10卷", "香皂 115g", "洗衣液 1kg", "牙膏 140g", "湿巾 80片"], 4.5, 45.0, "件"),
    (6, "粮油调味", ["金龙鱼", "福临门", "海天", "李锦记", "太太乐", "十月稻田"],
     ["大米 5kg", "调和油 5L", "生抽 500ml", "蚝油 700g", "鸡精 200g", "东北大米 2.5kg"], 6.9, 89.0, "袋"),
    (7, "酒水", ["青岛", "雪花", "百威", "燕京", "红星", "江小白"],
     ["啤酒 500ml", "勇闯天涯 500ml", "啤酒 330ml", "清爽 500ml", "二锅头 500ml", "高粱酒 100ml"], 3.0, 35.0, "罐"),
    (8, "文具", ["得力", "晨光", "齐心", "真彩"],
     ["中性笔 0.5mm 黑", "笔记本 A5", "订书机", "便利贴 76mm", "修正带", "文件袋 A4"], 1.5, 25.0, "支"),
    (9, "数码配件", ["小米", "绿联", "倍思", "漫步者"],
     ["充电宝 10000mAh", "数据线 1m", "快充头 20W", "蓝牙耳机"], 19.9, 199.0, "个"),
    (10, "服饰", ["优衣库", "海澜之家", "南极人", "恒源祥"],
     ["纯棉T恤", "运动袜 3双", "保暖内衣", "休闲短裤"], 19.0, 129.0, "件"),
]

COLORS = ["黑色", "白色", "灰色", "藏青"]
SIZES = ["S", "M", "L", "XL"]


LEVELS = {0: "普通会员", 2: "银卡会员", 5: "金卡会员", 10: "钻石会员"}


def demo_extras(products, customers):
    """Fixed rows the demo notes name by code; made without the random generator, so the rows
    before them stay as they were."""
    def code(body12):
        c = ean13(body12)
        _used.add(c)
        return c

    for c in customers:
        c["level_name"] = LEVELS[c["discount_rate"]]
    pid = len(products) + 1
    base = {"low_stock": 10, "variants": [], "packages": [], "sn_required": False}
    extras = [
        # A serial number per piece sold.
        {"name": "倍思 蓝牙耳机 Pro（序列号）", "category_id": 9, "unit": "个", "retail_price": 199.0,
         "barcode": code("690000000091"), "stock": {"1": 20, "2": 10}, "sn_required": True},
        # Sold out in the first store, plenty in the second.
        {"name": "元气森林 白桃气泡水 480ml", "category_id": 1, "unit": "瓶", "retail_price": 5.5,
         "barcode": code("690000000092"), "stock": {"1": 0, "2": 48}},
        # Nearly sold out in the first store.
        {"name": "农夫山泉 东方树叶 500ml", "category_id": 1, "unit": "瓶", "retail_price": 5.0,
         "barcode": code("690000000093"), "stock": {"1": 3, "2": 30}},
        # Its picture cannot be loaded.
        {"name": "旺旺 仙贝 52g", "category_id": 2, "unit": "袋", "retail_price": 6.8,
         "barcode": code("690000000094"), "stock": {"1": 40, "2": 40}, "image": "/api/thumbs/0.svg"},
    ]
    socks = {"name": "南极人 纯棉袜", "category_id": 10, "unit": "双", "retail_price": 9.9,
             "barcode": code("690000000095"), "stock": {"1": 0, "2": 0}}
    extras.append(socks)
    for extra in extras:
        product = dict(base, id=pid, product_code=f"P{pid:05d}", image=f"/api/thumbs/{pid}.svg",
                       wholesale_price=round(extra["retail_price"] * 0.9, 2),
                       cost_price=round(extra["retail_price"] * 0.6, 2))
        product.update(extra)
        product["variants"] = []
        product["packages"] = []
        products.append(product)
        pid += 1
    socks = products[-1]
    for ci, color in enumerate(["黑色", "白色"]):
        for si, size in enumerate(["M", "L"]):
            vid = socks["id"] * 100 + ci * 10 + si
            variant = {"id": vid, "color": color, "size": size, "variant_code": f"{socks['product_code']}-{ci}{si}",
                       "barcode": code(f"6900000001{ci}{si}"), "retail_price": 12.9 if size == "L" else 9.9,
                       "stock": 60, "packages": []}
            if color == "黑色" and size == "L":
                # A box of six of one variant: priced as six of that variant.
                variant["packages"].append({"barcode": code("690000000196"), "unit_name": "盒", "unit_rate": 6})
            socks["variants"].append(variant)

    extra_customers = [
        {"name": "赵建国", "phone": "13900000041", "member_no": "", "points": 0, "discount_rate": 0,
         "debt": 86.5, "balance": 0, "credit_limit": 500, "level_name": ""},
        {"name": "孙丽", "phone": "13900000042", "member_no": "M000042", "points": 260, "discount_rate": 0,
         "debt": 0, "balance": 300, "credit_limit": 0, "level_name": "储值会员"},
        {"name": "钱敏", "phone": "13900000043", "member_no": "M000043", "points": 1200, "discount_rate": 8,
         "debt": 0, "balance": 0, "credit_limit": 0, "level_name": "金卡会员"},
    ]
    for c in extra_customers:
        customers.append(dict({"id": len(customers) + 1}, **c))


def more_rows(customers, purchases, products, suppliers, surnames, givens):
    """Enough customers and purchase orders that the back-office lists run to several pages; drawn
    after every other row, so the rows before them stay as they were."""
    for i in range(len(customers) + 1, 121):
        name = rng.choice(surnames) + rng.choice(givens) + (rng.choice(givens) if i % 3 else "")
        rate = rng.choice([0, 0, 2, 5, 10])
        customers.append({
            "id": i, "name": name, "phone": f"15{rng.randint(0, 9)}{rng.randint(10000000, 99999999)}",
            "member_no": f"M{i:06d}", "points": rng.choice([0, 30, 260, 1500]), "discount_rate": rate,
            "debt": rng.choice([0, 0, 0, 0, 58.8, 230, 760]), "balance": rng.choice([0, 0, 0, 50, 200]),
            "credit_limit": rng.choice([0, 500, 1000]), "level_name": LEVELS[rate],
        })
    start = datetime.date(2025, 1, 2)
    for i in range(len(purchases) + 1, 81):
        lines = [{"product_id": rng.randint(1, len(products)), "quantity": rng.choice([6, 12, 24, 48]),
                  "unit_cost": round(rng.uniform(1, 40), 2)} for _ in range(rng.randint(1, 5))]
        day = start + datetime.timedelta(days=i - 13)
        purchases.append({"id": i, "supplier_id": rng.randint(1, len(suppliers)), "warehouse_id": rng.choice([1, 2]),
                          "status": rng.choice(["received", "received", "pending", "draft", "approved", "cancelled"]),
                          "items": lines, "created_at": f"{day.isoformat()} 09:30:00"})


def main():
    products = []
    pid = 1
    for cat_id, cat_name, brands, items, lo, hi, unit in CATEGORIES:
        combos_needed = 24 if cat_id <= 6 else 16
        for n in range(combos_needed):
            brand = brands[n % len(brands)]
            item = items[(n // len(brands) + n) % len(items)]
            name = f"{brand} {item}"
            if any(p["name"] == name for p in products):
                name = f"{name} {n + 1}号"
            retail = round(rng.uniform(lo, hi), 1)
            cost = round(retail * rng.uniform(0.55, 0.8), 2)
            stock = {"1": rng.choice([0, 3, 8, 24, 60, 120, 240]) if n % 11 else 0,
                     "2": rng.choice([0, 12, 48, 96])}
            product = {
                "id": pid, "name": name, "category_id": cat_id, "product_code": f"P{pid:05d}",
                "barcode": barcode(), "unit": unit, "retail_price": retail,
                "wholesale_price": round(retail * 0.9, 2), "cost_price": cost,
                "stock": stock, "low_stock": 10, "image": f"/api/thumbs/{pid}.svg",
                "sn_required": cat_id == 9, "variants": [], "packages": [],
            }
            if cat_id == 10 and n % 2 == 0:
                for ci, color in enumerate(COLORS[:3]):
                    for si, size in enumerate(SIZES):
                        vid = pid * 100 + ci * 10 + si
                        product["variants"].append({
                            "id": vid, "color": color, "size": size, "variant_code": f"P{pid:05d}-{ci}{si}",
                            "barcode": barcode(), "retail_price": round(retail + (10 if size == "XL" else 0), 1),
                            "stock": rng.choice([0, 2, 5, 9])})
            if cat_id in (1, 4, 7) and n % 4 == 0:
                product["packages"].append({"barcode": barcode(), "unit_name": "箱", "unit_rate": 12})
            products.append(product)
            pid += 1

    combos = [
        {"id": 1, "name": "早餐套餐", "combo_price": 9.9, "items": [{"product_id": 49, "quantity": 1}, {"product_id": 73, "quantity": 1}]},
        {"id": 2, "name": "观影零食包", "combo_price": 25.0, "items": [{"product_id": 25, "quantity": 2}, {"product_id": 2, "quantity": 2}]},
        {"id": 3, "name": "夜宵组合", "combo_price": 19.9, "items": [{"product_id": 55, "quantity": 1}, {"product_id": 145, "quantity": 2}]},
        {"id": 4, "name": "开学文具套装", "combo_price": 29.9, "items": [{"product_id": 169, "quantity": 3}, {"product_id": 170, "quantity": 2}]},
    ]
    surnames = "王李张刘陈杨黄赵周吴徐孙马朱胡郭何林罗高"
    givens = ["芳", "伟", "娜", "敏", "静", "磊", "洋", "艳", "勇", "军", "杰", "娟", "涛", "明", "超", "霞"]
    customers = []
    for i in range(1, 41):
        name = rng.choice(surnames) + rng.choice(givens) + (rng.choice(givens) if i % 3 else "")
        customers.append({
            "id": i, "name": name, "phone": f"13{rng.randint(0, 9)}{rng.randint(10000000, 99999999)}",
            "member_no": f"M{i:06d}", "points": rng.choice([0, 7, 50, 120, 880, 2600]),
            "discount_rate": rng.choice([0, 0, 2, 5, 10]), "debt": rng.choice([0, 0, 0, 35.5, 120]),
            "balance": rng.choice([0, 0, 100, 500]), "credit_limit": rng.choice([0, 500, 2000]),
        })
    coupons = [
        {"id": 1, "code": "NEW5", "name": "新客立减5元", "discount": 5, "min_amount": 20},
        {"id": 2, "code": "SAVE10", "name": "满100减10", "discount": 10, "min_amount": 100},
        {"id": 3, "code": "DRINK2", "name": "饮料立减2元", "discount": 2, "min_amount": 5},
        {"id": 4, "code": "EXPIRED", "name": "已过期券", "discount": 8, "min_amount": 0, "expired": True},
    ]
    suppliers = [{"id": i + 1, "name": n, "contact": c, "phone": f"0755-8{rng.randint(1000000, 9999999)}"}
                 for i, (n, c) in enumerate([("深圳市饮品批发有限公司", "陈经理"), ("华南食品供应链", "李主管"),
                                             ("鹏城日化贸易", "黄小姐"), ("南山粮油商行", "周老板"),
                                             ("前海数码配件", "吴先生"), ("宝安文具批发部", "郑女士"),
                                             ("福田乳业配送中心", "孙经理"), ("龙华酒水经销", "马先生")])]
    purchases = []
    for i in range(1, 13):
        lines = [{"product_id": rng.randint(1, len(products)), "quantity": rng.choice([12, 24, 48]),
                  "unit_cost": round(rng.uniform(1, 40), 2)} for _ in range(rng.randint(1, 4))]
        purchases.append({"id": i, "supplier_id": rng.randint(1, len(suppliers)), "warehouse_id": 1,
                          "status": rng.choice(["received", "pending"]), "items": lines,
                          "created_at": f"2024-12-{i + 1:02d} 10:00:00"})
    demo_extras(products, customers)
    more_rows(customers, purchases, products, suppliers, surnames, givens)
    printers = [
        {"id": 1, "name": "前台小票机", "channel": "network", "host": "127.0.0.1", "port": 9100, "paper_width": 58, "is_default": True},
        {"id": 2, "name": "后厨打印机", "channel": "network", "host": "127.0.0.1", "port": 9101, "paper_width": 80, "is_default": False},
        {"id": 3, "name": "USB 标签机", "channel": "device", "device_path": "/dev/usb/lp0", "paper_width": 58, "is_default": False},
        {"id": 4, "name": "办公室 CUPS", "channel": "cups", "cups_queue": "POS58", "paper_width": 58, "is_default": False},
        {"id": 5, "name": "易联云云打印", "channel": "cloud", "provider": "yilianyun", "paper_width": 58, "is_default": False},
    ]
    seed = {
        "enterprise": {"id": 1, "name": "翎岫便利"},
        "stores": [{"id": 1, "name": "科技园店", "code": "S001", "address": "深圳市南山区科技园南区 18 号"},
                   {"id": 2, "name": "海岸城店", "code": "S002", "address": "深圳市南山区文心五路 33 号"}],
        "warehouses": [{"id": 1, "name": "科技园店仓", "store_id": 1}, {"id": 2, "name": "中心仓", "store_id": 2}],
        "users": [
            {"id": 1, "account": "cashier", "email": "cashier@quorvel.demo", "name": "王小明", "password": "demo1234",
             "position": "收银员", "department_name": "前台", "store_ids": [1], "permissions": ["pos.sell", "pos.return", "pos.shift"]},
            {"id": 2, "account": "manager", "email": "manager@quorvel.demo", "name": "李店长", "password": "demo1234",
             "position": "店长", "department_name": "门店管理", "store_ids": [1, 2], "permissions": ["*"]},
        ],
        "industry_plugins": ["supermarket_life"],
        "categories": [{"id": c[0], "name": c[1]} for c in CATEGORIES],
        "products": products, "combos": combos, "customers": customers, "coupons": coupons,
        "suppliers": suppliers, "purchases": purchases, "printers": printers,
        "pay_tiles": {"cash": {"label": "现金", "hint": "收现找零", "type": 1},
                      "wechat": {"label": "微信", "hint": "扫码 / 付款码", "type": 2},
                      "alipay": {"label": "支付宝", "hint": "扫码转账", "type": 3},
                      "card": {"label": "刷卡", "hint": "POS 刷卡机", "type": 4},
                      "mixed": {"label": "组合支付", "hint": "多渠道拆分"}},
    }
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_text(json.dumps(seed, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
    print(f"{len(products)} products, {sum(len(p['variants']) for p in products)} variants, {len(customers)} customers")


if __name__ == "__main__":
    main()
