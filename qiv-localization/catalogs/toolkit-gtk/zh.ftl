### The GTK backend's own menu texts (scoped catalog qiv_toolkit_gtk): Simplified Chinese.

about_app = 关于{ $app }
settings = 设置…
services = 服务
hide_app = 隐藏{ $app }
hide_others = 隐藏其他
show_all = 全部显示
quit_app = 退出{ $app }
