### The framework's own vocabulary: Japanese.

## Dialog buttons
qiv_ok = OK
qiv_cancel = キャンセル
qiv_yes = はい
qiv_no = いいえ
qiv_done = 完了
qiv_save = 保存
qiv_open = 開く
qiv_open_folder = フォルダを選択
qiv_close = 閉じる
qiv_delete = 削除

## Standard menu commands
qiv_cut = カット
qiv_copy = コピー
qiv_paste = ペースト
qiv_select_all = すべてを選択
qiv_undo = 取り消す
qiv_redo = やり直す
qiv_about = 情報
qiv_quit = 終了
qiv_preferences = 環境設定
qiv_minimize = しまう
qiv_fullscreen = フルスクリーンにする

## Menu titles and application-name commands
qiv_edit = 編集
qiv_about_app = { $app }について
qiv_quit_app = { $app }を終了

## Window management
qiv_window = ウインドウ
qiv_new_window = 新規ウインドウ
qiv_zoom = 拡大/縮小
qiv_bring_all_front = すべてを手前に移動

## Settings pieces and further menu items
qiv_settings_language = 言語
qiv_settings_theme = 外観
qiv_theme_light = ライト
qiv_theme_dark = ダーク
qiv_theme_system = システム
qiv_toggle_sidebar = サイドバーを切り替える
qiv_back = 戻る
qiv_navigation_menu = ナビゲーションメニュー
qiv_stepper_decrement = 減らす
qiv_stepper_increment = 増やす
qiv_file = ファイル
qiv_view = 表示
qiv_help = ヘルプ
qiv_menu = メニュー
qiv_services = サービス
qiv_hide = 隠す
qiv_hide_others = ほかを隠す
qiv_show_all = すべてを表示

## Colour picker (accessibility names of the three drawn controls)
qiv_color = カラー
qiv_color_hue = 色相
qiv_color_shade = 彩度と明るさ
qiv_color_opacity = 不透明度

## Settings and About surfaces
qiv_settings = 設定
qiv_check_for_updates = アップデートを確認…
qiv_settings_general = 一般
qiv_settings_updates = アップデート
qiv_about_version = バージョン { $version }
qiv_about_build = ビルド { $build }
qiv_about_website = Webサイト
qiv_about_source = ソースコード
qiv_about_privacy = プライバシーポリシー
qiv_about_licenses = ライセンス
qiv_about_acknowledgements = 謝辞
qiv_settings_done = 完了
