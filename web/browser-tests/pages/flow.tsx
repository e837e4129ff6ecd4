// The whole application as the program shows it, over a stand-in for the native side that the
// check puts on window.webkit before this runs.
import { AppRoot } from '../../src/app/AppRoot';
import { mount } from './mount';

mount(<AppRoot />);
