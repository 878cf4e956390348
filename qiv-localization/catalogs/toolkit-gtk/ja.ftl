### The GTK backend's own menu texts (scoped catalog qiv_toolkit_gtk): Japanese.

about_app = { $app }について
settings = 設定…
services = サービス
hide_app = { $app }を隠す
hide_others = ほかを隠す
show_all = すべてを表示
quit_app = { $app }を終了
