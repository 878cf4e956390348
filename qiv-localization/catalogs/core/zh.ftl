### The framework's own vocabulary: Simplified Chinese.

## Dialog buttons
qiv_ok = 好
qiv_cancel = 取消
qiv_yes = 是
qiv_no = 否
qiv_done = 完成
qiv_save = 存储
qiv_open = 打开
qiv_open_folder = 选取文件夹
qiv_close = 关闭
qiv_delete = 删除

## Standard menu commands
qiv_cut = 剪切
qiv_copy = 拷贝
qiv_paste = 粘贴
qiv_select_all = 全选
qiv_undo = 撤销
qiv_redo = 重做
qiv_about = 关于
qiv_quit = 退出
qiv_preferences = 偏好设置
qiv_minimize = 最小化
qiv_fullscreen = 进入全屏幕

## Menu titles and application-name commands
qiv_edit = 编辑
qiv_about_app = 关于{ $app }
qiv_quit_app = 退出{ $app }

## Window management
qiv_window = 窗口
qiv_new_window = 新建窗口
qiv_zoom = 缩放
qiv_bring_all_front = 前置全部窗口

## Settings pieces and further menu items
qiv_settings_language = 语言
qiv_settings_theme = 外观
qiv_theme_light = 浅色
qiv_theme_dark = 深色
qiv_theme_system = 系统
qiv_toggle_sidebar = 切换边栏
qiv_back = 返回
qiv_navigation_menu = 导航菜单
qiv_stepper_decrement = 减少
qiv_stepper_increment = 增加
qiv_file = 文件
qiv_view = 显示
qiv_help = 帮助
qiv_menu = 菜单
qiv_services = 服务
qiv_hide = 隐藏
qiv_hide_others = 隐藏其他
qiv_show_all = 全部显示

## Colour picker (accessibility names of the three drawn controls)
qiv_color = 颜色
qiv_color_hue = 色相
qiv_color_shade = 饱和度和亮度
qiv_color_opacity = 不透明度

## Settings and About surfaces
qiv_settings = 设置
qiv_check_for_updates = 检查更新…
qiv_settings_general = 通用
qiv_settings_updates = 更新
qiv_about_version = 版本 { $version }
qiv_about_build = 构建 { $build }
qiv_about_website = 网站
qiv_about_source = 源代码
qiv_about_privacy = 隐私政策
qiv_about_licenses = 许可证
qiv_about_acknowledgements = 致谢
qiv_settings_done = 完成
