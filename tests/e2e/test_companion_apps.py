"""At start-up the program closes the maker's other tools by window title (case-sensitive prefix)."""

import os
import subprocess
import time
import unittest

from tyvo_harness import TITLE, tyvo_x
from tyvo_harness.frame_support import APP, framework_assertions, start_app


class CompanionAppsTest(unittest.TestCase):
    def test_windows_titled_like_a_companion_tool_are_closed(self):
        self.assertTrue(os.path.exists(APP), APP)
        with tyvo_x.XvfbDisplay() as xvfb, tyvo_x.PrivateHome() as home:
            env = home.env(xvfb.display)
            tools = {}
            app = None
            for title in ("QControl", "QControl 2.1", "qcontrol"):
                tools[title] = subprocess.Popen(["xmessage", "-title", title, "a tool of the test"], env=env,
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                for title in tools:
                    self.assertIsNotNone(tyvo_x.wait_for_window(env, title), title)

                app = start_app(env)
                window = tyvo_x.wait_for_window(env, TITLE)
                self.assertIsNotNone(window)

                self.assertIsNotNone(tyvo_x.wait_for_exit(tools["QControl"], 10))
                self.assertIsNotNone(tyvo_x.wait_for_exit(tools["QControl 2.1"], 10))
                time.sleep(0.5)
                self.assertIsNone(tools["qcontrol"].poll())
                self.assertTrue(tyvo_x.find_windows(env, "qcontrol"))

                self.assertEqual(tyvo_x.close_with_keys(env, window, app), 0)
                self.assertEqual(framework_assertions(env), [])
            finally:
                for tool in list(tools.values()) + [app]:
                    if tool is None:
                        continue
                    if tool.poll() is None:
                        tool.kill()
                        tool.wait()


if __name__ == "__main__":
    unittest.main()
